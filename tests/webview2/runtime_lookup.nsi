; The installer's lookup of the WebView2 runtime (cmake/nsis/webview2-runtime.nsh) as a program
; of its own, for installer_check.cpp to run under Wine against a table of registry contents:
; it writes the version it finds ("" for none) in brackets to the file named on its command line.
Target amd64-unicode
Name "runtime-lookup"
OutFile "${OUTPUT}"
RequestExecutionLevel user
SilentInstall silent
!include "${RUNTIME_CHECK}"
!include FileFunc.nsh

Section
  ${GetParameters} $1
  Call MorvexWebView2RuntimeVersion
  Pop $0
  FileOpen $2 $1 w
  FileWrite $2 "[$0]"
  FileClose $2
SectionEnd
