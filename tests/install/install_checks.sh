#!/usr/bin/env bash
# Checks of the installed program, one per call: install_checks.sh CHECK BUILD_DIR SOURCE_DIR
set -uo pipefail
check="$1"
build="$2"
source="$3"
id=org.lumetta.Lumetta
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
expect_file() { [ -e "$1" ] || fail "missing $1"; }
# The program with no display and a private set of folders.
headless() {
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_RUNTIME_DIR="$work/run" \
    XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data" XDG_STATE_HOME="$work/state" \
    XDG_CACHE_HOME="$work/cache" LUMETTA_BUNDLE_DIR= "$@"
}
mkdir -p "$work/run" && chmod 700 "$work/run"

install_into() {
  cmake --install "$build" --prefix "$1" >"$work/install.log" 2>&1 || { cat "$work/install.log"; fail "cmake --install"; }
}

case "$check" in
installed_program_runs_from_its_prefix)
  prefix="$work/prefix"
  install_into "$prefix"
  version="$(headless "$prefix/bin/lumetta" --version)"; rc=$?
  [ "$rc" -eq 0 ] || fail "--version exits $rc"
  [ "$version" = "lumetta 1.0" ] || fail "--version says '$version'"
  headless "$prefix/bin/lumetta" --help >"$work/help" 2>&1; rc=$?
  [ "$rc" -eq 0 ] && grep -q -- '--source-app' "$work/help" || fail "--help (exit $rc): $(cat "$work/help")"
  headless "$prefix/bin/lumetta" --bogus >"$work/out" 2>"$work/err"; rc=$?
  [ "$rc" -eq 1 ] || fail "--bogus exits $rc"
  grep -q "Unknown option 'bogus'" "$work/err" && grep -q "Usage:" "$work/err" || fail "--bogus says: $(cat "$work/err")"
  [ ! -s "$work/out" ] || fail "--bogus printed on stdout"
  # The whole bundle, the desktop entry, the metainfo and the icon at every theme size.
  for f in assets/main.conf assets/skintool.json assets/start_picture.jpg assets/fonts/NotoSans.ttf \
           assets/shaders assets/luts assets/icons/$id.svg; do
    expect_file "$prefix/share/lumetta/$f"
  done
  # The web module, where the installed program looks for it (<bin>/../lib/lumetta/modules), with
  # every library it needs found; the program itself does not link the web engine.
  module="$prefix/lib/lumetta/modules/liblumetta_webpage.so"
  expect_file "$module"
  if [ -e "$module" ] && ldd "$module" | grep -q 'not found'; then fail "$module: $(ldd "$module" | grep 'not found')"; fi
  if ldd "$prefix/bin/lumetta" | grep -q libQt6WebEngine; then fail "the program links the web engine"; fi
  # The manual page, which man reads without a warning, and the package's documents.
  expect_file "$prefix/share/man/man1/lumetta.1.gz"
  if command -v man >/dev/null 2>&1; then
    warnings="$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l -Tutf8 "$prefix/share/man/man1/lumetta.1.gz" 2>&1 >/dev/null)"
    [ -z "$warnings" ] || fail "man page warnings: $warnings"
    LC_ALL=C.UTF-8 MANWIDTH=80 man -l "$prefix/share/man/man1/lumetta.1.gz" 2>/dev/null | grep -q -- '--source-app' \
      || fail "the man page does not name --source-app"
  fi
  expect_file "$prefix/share/doc/lumetta/copyright"
  expect_file "$prefix/share/doc/lumetta/changelog.gz"
  # The faces Debian ships are links to Debian's files, and they resolve.
  for f in NotoSans.ttf NotoSans-Bold.ttf Lato-Light.ttf Lato-Medium.ttf; do
    [ -L "$prefix/share/lumetta/assets/fonts/$f" ] || fail "$f is not a link to the system's face"
  done
  expect_file "$prefix/share/applications/$id.desktop"
  expect_file "$prefix/share/metainfo/$id.metainfo.xml"
  expect_file "$prefix/share/icons/hicolor/scalable/apps/$id.svg"
  for n in 16 22 24 32 48 64 128 256; do
    icon="$prefix/share/icons/hicolor/${n}x${n}/apps/$id.png"
    expect_file "$icon"
    if command -v identify >/dev/null 2>&1; then
      [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${n}x${n}" ] || fail "$icon is not ${n}x${n}"
    fi
  done
  if command -v desktop-file-validate >/dev/null 2>&1; then
    desktop-file-validate "$prefix/share/applications/$id.desktop" || fail "desktop-file-validate"
  else
    echo "desktop-file-validate is not installed; not checked"
  fi
  if command -v appstreamcli >/dev/null 2>&1; then
    appstreamcli validate --no-net "$prefix/share/metainfo/$id.metainfo.xml" || fail "appstreamcli validate"
  else
    echo "appstreamcli is not installed; not checked"
  fi
  # The entry claims nothing the program cannot open, and no scheme it does nothing with.
  grep -q '^MimeType=.*x-scheme-handler/lumetta-edit;' "$prefix/share/applications/$id.desktop" || fail "lumetta-edit scheme"
  if grep -q 'kslumetta' "$prefix/share/applications/$id.desktop"; then fail "kslumetta is registered"; fi
  ;;
package_passes_lintian)
  # The Debian packages: lintian finds no error or warning; the program only recommends the
  # web pages' package, which alone depends on the web engine; no ldconfig is run.
  (cd "$build" && cpack -G DEB -B "$work/packages" >"$work/cpack.log" 2>&1) || { cat "$work/cpack.log"; fail "cpack"; }
  program="$(ls "$work"/packages/lumetta_*.deb 2>/dev/null)"
  web="$(ls "$work"/packages/lumetta-webpage_*.deb 2>/dev/null)"
  [ -n "$program" ] && [ -n "$web" ] || fail "packages made: $(ls "$work/packages")"
  if [ -n "$program" ] && [ -n "$web" ]; then
    dpkg-deb -f "$program" Depends | grep -q -i webengine && fail "lumetta depends on the web engine"
    [ "$(dpkg-deb -f "$program" Recommends)" = "lumetta-webpage" ] || fail "Recommends: $(dpkg-deb -f "$program" Recommends)"
    dpkg-deb -f "$web" Depends | grep -q 'libqt6webenginewidgets6' || fail "lumetta-webpage does not depend on the web engine"
    for deb in "$program" "$web"; do
      dpkg-deb -e "$deb" "$work/control-$(basename "$deb")"
      if grep -qs ldconfig "$work/control-$(basename "$deb")"/*; then fail "$(basename "$deb") runs ldconfig"; fi
    done
    if command -v lintian >/dev/null 2>&1; then
      lintian --tag-display-limit 0 "$program" "$web" >"$work/lintian" 2>&1
      cat "$work/lintian"
      if grep -E '^(E|W): ' "$work/lintian"; then fail "lintian reports errors or warnings"; fi
    else
      echo "lintian is not installed; not checked"
    fi
  fi
  ;;
missing_bundle_names_the_folders_tried)
  # The program alone, with nothing beside it and no share/lumetta: it says where it looked.
  mkdir -p "$work/bare/bin"
  cp "$build/bin/lumetta" "$work/bare/bin/"
  headless env QT_QPA_PLATFORM=offscreen timeout 8 "$work/bare/bin/lumetta" >"$work/out" 2>"$work/err"; rc=$?
  # It ends with 1 once its dialog is closed; the dialog stays up here until the timeout.
  [ "$rc" -eq 1 ] || [ "$rc" -eq 124 ] || fail "exit $rc"
  grep -q "cannot find its data" "$work/err" || fail "no message: $(cat "$work/err")"
  grep -qx "$work/bare/bin" "$work/err" || fail "the program's folder is not named"
  grep -qx "$work/bare/share/lumetta" "$work/err" || fail "../share/lumetta is not named"
  ;;
desktop_entry_quotes_the_program_path)
  exe="$work/My Photos & \"tools\" \$HOME 100%/lumetta"
  bash "$source/scripts/desktop-entry.sh" "$exe" "$work/apps"
  entry="$work/apps/$id.desktop"
  expect_file "$entry"
  expected='Exec="'"$work"'/My Photos & \\"tools\\" \\$HOME 100%%/lumetta" --source-app=desktop %u'
  [ "$(grep '^Exec=' "$entry")" = "$expected" ] || fail "Exec line: $(grep '^Exec=' "$entry"), expected $expected"
  if command -v desktop-file-validate >/dev/null 2>&1; then desktop-file-validate "$entry" || fail "desktop-file-validate"; fi
  ;;
*)
  fail "no check named $check"
  ;;
esac
[ "$failures" -eq 0 ]
