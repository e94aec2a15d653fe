; The installer's lookup of the WebView2 runtime (cmake/nsis/webview2-runtime.nsh) as a program
; of its own, for test_nsis.py to run under Wine: it writes the version it finds ("" for none)
; to the file named on its command line.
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
