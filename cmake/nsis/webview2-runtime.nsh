; The installer's check for the Microsoft Edge WebView2 runtime, which the host's window needs,
; and how its finish page starts the host. PackagingNSIS.cmake puts this text into the generated
; script (before the pages), and tests/package/nsis includes it into a small program of its own
; that runs the lookup under Wine against a table of registry contents.
;
; The runtime's Evergreen installers record the installed version as the value "pv" under
; EdgeUpdate's client key of the runtime: per machine in HKLM (the 32-bit view, WOW6432Node, on
; 64-bit Windows; the 64-bit view is read too), per user in HKCU. A missing or empty value, or
; "0.0.0.0" (left behind by an uninstalled runtime), means no runtime.

!include LogicLib.nsh

!define MORVEX_WEBVIEW2_CLIENT_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
!define MORVEX_WEBVIEW2_DOWNLOAD "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/"

!macro MorvexReadWebView2Version ROOT VIEW
  ${If} $R0 == ""
    SetRegView ${VIEW}
    ClearErrors
    ReadRegStr $R0 ${ROOT} "${MORVEX_WEBVIEW2_CLIENT_KEY}" "pv"
    ${If} $R0 == "0.0.0.0"
      StrCpy $R0 ""
    ${EndIf}
  ${EndIf}
!macroend

; Leaves the runtime's version on the stack, or "" when no runtime is installed.
Function MorvexWebView2RuntimeVersion
  Push $R0
  StrCpy $R0 ""
  !insertmacro MorvexReadWebView2Version HKLM 64
  !insertmacro MorvexReadWebView2Version HKLM 32
  !insertmacro MorvexReadWebView2Version HKCU 64
  SetRegView default
  Exch $R0
FunctionEnd

; Before the first page: without a runtime, say where to get it and let the person go on (the
; runtime can as well be installed afterwards) or stop. A silent install goes on.
Function MorvexCheckWebView2Runtime
  Call MorvexWebView2RuntimeVersion
  Exch $R0
  ${If} $R0 == ""
    MessageBox MB_YESNO|MB_ICONEXCLAMATION "墨芮帮办用 Microsoft Edge WebView2 运行时显示它的窗口，这台电脑上还没有安装这个运行时。$\n$\n请打开微软的下载页面，下载并运行“常青版引导程序”(Evergreen Bootstrapper)：$\n${MORVEX_WEBVIEW2_DOWNLOAD}$\n$\n也可以先安装墨芮帮办，之后再安装运行时；装好运行时之前，墨芮帮办打不开。$\n$\n现在继续安装墨芮帮办吗？" /SD IDYES IDYES go_on
    Quit
    go_on:
  ${EndIf}
  Pop $R0
FunctionEnd
!define MUI_CUSTOMFUNCTION_GUIINIT MorvexCheckWebView2Runtime

; The finish page's "Run" box: the installer runs with administrator rights, and a program it
; started itself would have them too (and the web view's profile would be made by an elevated
; process). Explorer starts the host instead, with the person's own rights.
Function MorvexStartHost
  Exec '"$WINDIR\explorer.exe" "$INSTDIR\bin\morvex.exe"'
FunctionEnd
!define MUI_FINISHPAGE_RUN_FUNCTION MorvexStartHost
