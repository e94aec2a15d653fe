; The lookup of the Microsoft Edge WebView2 runtime, which the host's window needs. The
; installer (webview2-fetch.nsh) asks it before and after fetching the runtime, and the tests
; build it into a small program of its own (tests/webview2/runtime_lookup.nsi) that runs it
; under Wine against a table of registry contents.
;
; The runtime's Evergreen installers record the installed version as the value "pv" under
; EdgeUpdate's client key of the runtime: per machine in HKLM (the 32-bit view, WOW6432Node, on
; 64-bit Windows; the 64-bit view is read too), per user in HKCU. A missing or empty value, or
; "0.0.0.0" (left behind by an uninstalled runtime), means no runtime.

!include LogicLib.nsh

!define MORVEX_WEBVIEW2_CLIENT_KEY "SOFTWARE\Microsoft\EdgeUpdate\Clients\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"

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

; Leaves the runtime's version on the stack, or "" when no runtime is installed. The registry
; view is the 64-bit one again afterwards, the installer's own.
Function MorvexWebView2RuntimeVersion
  Push $R0
  StrCpy $R0 ""
  !insertmacro MorvexReadWebView2Version HKLM 64
  !insertmacro MorvexReadWebView2Version HKLM 32
  !insertmacro MorvexReadWebView2Version HKCU 64
  SetRegView 64
  Exch $R0
FunctionEnd
