; The WebView2 runtime fetched where it is missing: the first section of the installer, before
; anything of the program is touched. Where the lookup (webview2-runtime.nsh) finds no runtime,
; the installer downloads Microsoft's Evergreen bootstrapper (installer-helper download) and
; runs it silently: without administrator rights it installs the runtime for this user, with
; them for the machine. In the silent install too.
;
; When the download or the bootstrapper fails, or no runtime is there afterwards, the person is
; told in Chinese where to get it and asked whether to go on (the runtime may as well come
; afterwards: the host says at each start what it lacks); a silent install goes on and ends
; with status MORVEX_STATUS_NO_RUNTIME.
;
; The bootstrapper's address is fixed. Only an installer made for the tests
; (MORVEX_TEST_BOOTSTRAPPER defined, tests/webview2) takes another one from the environment,
; MORVEX_TEST_WEBVIEW2_BOOTSTRAPPER, and without it one where nothing answers: a test never
; reaches Microsoft's.

!include LogicLib.nsh
!include webview2-runtime.nsh

!define MORVEX_WEBVIEW2_BOOTSTRAPPER "https://go.microsoft.com/fwlink/p/?LinkId=2124703"
!define MORVEX_WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"
; Installed, but without the runtime (documented in docs/windows.md).
!define MORVEX_STATUS_NO_RUNTIME 3

Function MorvexEnsureWebView2Runtime
  Call MorvexWebView2RuntimeVersion
  Pop $R0
  ${If} $R0 != ""
    DetailPrint "Microsoft Edge WebView2 运行时 $R0 已经安装。"
    Return
  ${EndIf}

  !ifdef MORVEX_TEST_BOOTSTRAPPER
    ReadEnvStr $R1 MORVEX_TEST_WEBVIEW2_BOOTSTRAPPER
    ${If} $R1 == ""
      StrCpy $R1 "http://127.0.0.1:9/no-bootstrapper"
    ${EndIf}
  !else
    StrCpy $R1 "${MORVEX_WEBVIEW2_BOOTSTRAPPER}"
  !endif
  Call MorvexExtractHelper
  DetailPrint "正在下载 Microsoft Edge WebView2 运行时的安装程序…"
  ExecWait '"$PLUGINSDIR\installer-helper.exe" download "$R1" "$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe"' $R3
  ${If} $R3 != 0
    StrCpy $R4 "没能下载运行时的安装程序"
    Goto failed
  ${EndIf}
  DetailPrint "正在安装 Microsoft Edge WebView2 运行时…"
  ExecWait '"$PLUGINSDIR\MicrosoftEdgeWebview2Setup.exe" /silent /install' $R3
  ${If} $R3 != 0
    StrCpy $R4 "运行时的安装程序没有成功（状态 $R3）"
    Goto failed
  ${EndIf}
  Call MorvexWebView2RuntimeVersion
  Pop $R0
  ${If} $R0 == ""
    StrCpy $R4 "装完以后仍然找不到运行时"
    Goto failed
  ${EndIf}
  DetailPrint "Microsoft Edge WebView2 运行时 $R0 已经装好。"
  Return

failed:
  DetailPrint "没能装好 Microsoft Edge WebView2 运行时：$R4。"
  MessageBox MB_YESNO|MB_ICONEXCLAMATION "墨芮帮办用 Microsoft Edge WebView2 运行时显示它的窗口。这台电脑上还没有这个运行时，安装程序也没能装好它：$R4。$\n$\n请打开微软的下载页面，下载并运行“常青版引导程序”(Evergreen Bootstrapper)：$\n${MORVEX_WEBVIEW2_DOWNLOAD}$\n$\n也可以先安装墨芮帮办，之后再安装运行时；装好运行时之前，墨芮帮办打不开。$\n$\n现在继续安装墨芮帮办吗？" /SD IDYES IDYES go_on
  ; 否: nothing of the program was touched yet.
  SetErrorLevel 1
  Quit
go_on:
  SetErrorLevel ${MORVEX_STATUS_NO_RUNTIME}
FunctionEnd
