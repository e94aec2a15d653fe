#!/bin/sh
# The installer signed with a throwaway certificate (the test windows.installer_signing):
#   installer_signing.sh WORK CPACK CONFIG SDK_LOADER
# WORK is emptied first. A self-signed code-signing certificate is made there with openssl,
# CPACK makes the tests' installer of this build (CONFIG) with it (MORVEX_SIGN_PFX,
# MORVEX_SIGN_PASSWORD), and `osslsigncode verify` checks the installer, and morvex.exe and
# Uninstall.exe as the installer puts them (installed silently under Wine, through
# MORVEX_WINE_RUN and WINEPREFIX, into WORK); WebView2Loader.dll is SDK_LOADER byte for byte, so
# it keeps Microsoft's own signature. The password is in no output and on no command line:
# osslsigncode runs through a wrapper that writes down its arguments.
set -u
work=$1 cpack=$2 config=$3 loader=$4
: "${MORVEX_WINE_RUN:?set MORVEX_WINE_RUN to cmake/wine-run.sh}" "${WINEPREFIX:?set WINEPREFIX}"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}
# shellcheck disable=SC1003 # a backslash, not an escaped quote
windows_path() { printf 'Z:%s' "$1" | tr / '\\'; }

rm -rf "$work"
mkdir -p "$work/bin"
cd "$work" || exit 1
umask 077
head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n' >password
if ! { openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 \
  -subj "/CN=morvex test signing" -addext extendedKeyUsage=codeSigning >openssl.log 2>&1 &&
  openssl pkcs12 -export -out test.pfx -inkey key.pem -in cert.pem -passout file:password \
    >>openssl.log 2>&1; }; then
  cat openssl.log >&2
  fail "openssl could not make the test certificate"
fi

real=$(command -v osslsigncode) || fail "osslsigncode is not installed (scripts/install-deps test)"
cat >bin/osslsigncode <<WRAPPER
#!/bin/sh
printf '%s\n' "\$*" >>"$work/osslsigncode-arguments"
exec "$real" "\$@"
WRAPPER
chmod +x bin/osslsigncode

MORVEX_SIGN_PFX="$work/test.pfx" MORVEX_SIGN_PASSWORD="$(cat password)" PATH="$work/bin:$PATH" \
  "$cpack" --config "$config" -B "$work/packages" >cpack.log 2>&1 || {
  cat cpack.log >&2
  fail "CPack could not make the signed installer"
}
installer=$(find "$work/packages" -maxdepth 1 -name 'morvex-*-win64.exe' 2>/dev/null | head -n 1)
[ -n "$installer" ] || fail "CPack made no installer: $(cat cpack.log)"
echo "ok:   CPack made $installer with the test certificate"

password=$(cat password)
for output in cpack.log osslsigncode-arguments; do
  [ -f "$output" ] || fail "no $output"
  if grep -qF "$password" "$output"; then fail "the password is in $output"; fi
done
echo "ok:   the password is in no output and on no command line of osslsigncode"
if grep -q "unsigned:" cpack.log; then fail "CPack says it is unsigned: $(grep unsigned: cpack.log)"; fi
signings=$(grep -c '^sign ' osslsigncode-arguments)
[ "$signings" -eq 3 ] ||
  fail "osslsigncode signed $signings files, not three (morvex.exe, the uninstaller, the installer): $(cat osslsigncode-arguments)"

verify() {
  if "$real" verify -CAfile "$work/cert.pem" -in "$1" >"$work/verify.log" 2>&1; then
    echo "ok:   osslsigncode verify: $2 is signed with the test certificate"
  else
    cat "$work/verify.log" >&2
    fail "osslsigncode verify: $2 ($1) is not signed with the test certificate"
  fi
}
verify "$installer" "the installer"

# As the installer puts them. Without a runtime in the prefix it ends with 3 (not fetched: the
# tests' installer asks a loopback address where nothing answers).
"$MORVEX_WINE_RUN" "$installer" /S "/D=$(windows_path "$work/installed")" >install.log 2>&1
status=$?
[ $status -eq 77 ] && exit 77
[ $status -eq 0 ] || [ $status -eq 3 ] || {
  cat install.log >&2
  fail "the signed installer ended with status $status"
}
verify "$work/installed/bin/morvex.exe" "the installed morvex.exe"
verify "$work/installed/Uninstall.exe" "the uninstaller it wrote"
cmp -s "$work/installed/bin/WebView2Loader.dll" "$loader" ||
  fail "the installed WebView2Loader.dll is not the SDK's $loader byte for byte"
echo "ok:   WebView2Loader.dll is the SDK's, byte for byte: Microsoft's signature is kept"

# Removed again (in place: the uninstaller stays behind, and goes with the folder).
"$MORVEX_WINE_RUN" "$work/installed/Uninstall.exe" /S "_?=$(windows_path "$work/installed")" \
  >uninstall.log 2>&1 || {
  cat uninstall.log >&2
  fail "the signed uninstaller failed"
}
[ ! -e "$work/installed/bin" ] || fail "the uninstaller left $(ls "$work/installed/bin")"
rm -rf "$work/installed"
echo PASS
