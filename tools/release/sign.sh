#!/usr/bin/env bash
# sign.sh NAME FILE: gives a Windows executable an SHA-256 Authenticode signature, in place, with the release's
# code-signing certificate; NAME is what the signature says it signs (the program's name, which the build gives
# from cmake/Identity.cmake). The build calls it for the program, the uninstaller and the installer when
# KELVARA_SIGN_PKCS12 is set:
#   KELVARA_SIGN_PKCS12         the certificate with its key, a PKCS#12 file
#   KELVARA_SIGN_PASSWORD_FILE  a file whose first line is that file's password (unset: no password)
#   KELVARA_SIGN_TIMESTAMP_URL  an RFC 3161 time-stamping service (optional; with it the signature stays valid
#                               after the certificate expires)
# The password is read from its file by osslsigncode itself; it is never on a command line or in a log.
set -euo pipefail
if [ "$#" -ne 2 ]; then echo "usage: sign.sh NAME FILE" >&2; exit 2; fi
name=$1 file=$2
: "${KELVARA_SIGN_PKCS12:?sign.sh: KELVARA_SIGN_PKCS12 names no PKCS#12 file}"
if ! command -v osslsigncode >/dev/null; then
  echo "sign.sh: no osslsigncode (apt-get install osslsigncode)" >&2
  exit 1
fi
args=(sign -pkcs12 "$KELVARA_SIGN_PKCS12" -h sha256 -n "$name")
if [ -n "${KELVARA_SIGN_PASSWORD_FILE:-}" ]; then args+=(-readpass "$KELVARA_SIGN_PASSWORD_FILE"); fi
if [ -n "${KELVARA_SIGN_TIMESTAMP_URL:-}" ]; then args+=(-ts "$KELVARA_SIGN_TIMESTAMP_URL"); fi
# osslsigncode writes a new file and will not overwrite one.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
signed="$work/$(basename "$file")"
osslsigncode "${args[@]}" -in "$file" -out "$signed" >/dev/null
chmod --reference="$file" "$signed"
mv -f "$signed" "$file"
