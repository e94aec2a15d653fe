#!/bin/sh
# Signs a Windows program in place with the release's certificate (Authenticode, SHA-256):
#   sign.sh FILE
# run by CPack for morvex.exe in the installer's staging folder (sign-payload.cmake) and by
# makensis for the installer and its uninstaller (the template's !finalize and
# !uninstfinalize). The certificate is the PKCS#12 file that MORVEX_SIGN_PFX names, its
# password MORVEX_SIGN_PASSWORD (empty if unset); MORVEX_SIGN_TIMESTAMP names an RFC 3161
# time-stamping server, if one is to be asked. Without MORVEX_SIGN_PFX it does nothing
# (sign-payload.cmake says once that the installer is unsigned).
#
# The password reaches osslsigncode through a pipe (-readpass), never on a command line, and
# nothing here prints it.
set -eu
file=$1
[ -n "${MORVEX_SIGN_PFX:-}" ] || exit 0
if [ ! -f "$MORVEX_SIGN_PFX" ]; then
  echo "sign.sh: MORVEX_SIGN_PFX names no file: $MORVEX_SIGN_PFX" >&2
  exit 1
fi
command -v osslsigncode >/dev/null 2>&1 || {
  echo "sign.sh: osslsigncode is not installed (Debian: osslsigncode)" >&2
  exit 1
}
signed="$file.signed"
output="$file.signing"
rm -f "$signed"
set -- sign -pkcs12 "$MORVEX_SIGN_PFX" -readpass /dev/stdin -h sha256 -n "墨芮帮办" \
  -i "https://www.morvex.cn"
if [ -n "${MORVEX_SIGN_TIMESTAMP:-}" ]; then
  set -- "$@" -ts "$MORVEX_SIGN_TIMESTAMP"
fi
if ! printf '%s' "${MORVEX_SIGN_PASSWORD:-}" |
  osslsigncode "$@" -in "$file" -out "$signed" >"$output" 2>&1; then
  cat "$output" >&2
  rm -f "$signed" "$output"
  echo "sign.sh: could not sign $file" >&2
  exit 1
fi
rm -f "$output"
mv -f "$signed" "$file"
echo "sign.sh: signed $file"
