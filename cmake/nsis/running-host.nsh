; Before the installer replaces the program's files, or the uninstaller removes them: the host
; and the agent that run from the install folder are ended (installer-helper stop: the host is
; asked to quit as its tray's 退出 does, given a bounded time, then whatever of bin\morvex.exe
; and bin\morvex-agent.exe still runs is ended).
; Where something cannot be ended, the person may end it and try again; a silent run, or 取消,
; stops with nothing changed (status 2).

!include LogicLib.nsh

; The helper in the private temporary folder ($PLUGINSDIR, removed at the end). Defines
; MorvexExtractHelper (UN "") or un.MorvexExtractHelper (UN "un.").
!macro MorvexHelperFunction UN
  Function ${UN}MorvexExtractHelper
    InitPluginsDir
    ${IfNot} ${FileExists} "$PLUGINSDIR\installer-helper.exe"
      File "/oname=$PLUGINSDIR\installer-helper.exe" "${MORVEX_HELPER}"
    ${EndIf}
  FunctionEnd
!macroend

; Ends what runs from FOLDER and from OTHER (either may be "").
!macro MorvexStopRunning UN FOLDER OTHER
  Call ${UN}MorvexExtractHelper
  DetailPrint "正在结束运行中的墨芮帮办…"
  ${Do}
    ExecWait '"$PLUGINSDIR\installer-helper.exe" stop "${FOLDER}" "${OTHER}"' $R9
    ${If} $R9 == 0
      ${Break}
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "墨芮帮办还在运行，没能结束它。$\n$\n请从托盘图标的菜单里选择“退出”，或者在任务管理器里结束 morvex.exe 和 morvex-agent.exe，然后选择“重试”。" /SD IDCANCEL IDCANCEL`
      Abort "墨芮帮办还在运行，没有改动任何文件。"
    ${EndIf}
  ${Loop}
!macroend
