#!/bin/bash
# start_failures.sh BRISOMEL no-display|xvfb - the real toy started where it
# cannot run. Each case must end the process with exit code -1 (status 255),
# print exactly one line on stderr and nothing on stdout, and leave its
# working directory as empty as it found it.
#
#   no-display  no X server at all: DISPLAY unset, SDL told to use its
#               offscreen or dummy driver, DISPLAY naming a server that is not
#               there; no Wayland compositor where WAYLAND_DISPLAY or
#               SDL_VIDEODRIVER=wayland sends the toy. Needs nothing. Also the command line, which is
#               answered without a display: --help and --version (and -h, -V)
#               print on stdout and exit 0; anything else is one line on
#               stderr and exit 2. And the packaged Japanese face when
#               fontconfig offers none: missing, or there but cut short (in
#               a mount namespace of the test's own; skipped where none can
#               be made).
#   xvfb        a display that works but lacks something: no Japanese font
#               (a fontconfig configuration that finds none), no way to show
#               the window (an 8-bit X screen, which neither SDL's framebuffer
#               nor its renderers draw on), and SDL told
#               to go offscreen although a display is there. Starts its own
#               Xvfb servers; a control run first shows that the toy does start
#               there when nothing is missing.
set -u

toy=$1
mode=$2
work=$(mktemp -d /tmp/brisomel_start.XXXXXX)
servers=()
failures=0
cases=0

cleanup() {
  for pid in "${servers[@]}"; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  rm -rf "$work"
}
trap cleanup EXIT

# Starts Xvfb with a screen of the given depth on a free display and sets
# `display` to it. The server is stopped on exit.
start_xvfb() {
  local depth=$1 fd_file
  fd_file=$(mktemp "$work/display.XXXXXX")
  Xvfb -displayfd 3 -screen 0 "1600x1200x$depth" -nolisten tcp 3>"$fd_file" >/dev/null 2>&1 &
  servers+=($!)
  for _ in $(seq 100); do
    [ -s "$fd_file" ] && break
    sleep 0.1
  done
  [ -s "$fd_file" ] || { echo "FAIL: Xvfb did not start"; exit 1; }
  display=":$(head -n1 "$fd_file")"
}

# expect_runs NAME ENV... : the toy runs in an empty directory until told to
# quit, says nothing and writes nothing.
expect_runs() {
  local name=$1
  shift
  cases=$((cases + 1))
  rm -rf "$work/control"
  mkdir "$work/control"
  (cd "$work/control" && env -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" \
     timeout -s TERM 3 "$toy" >/dev/null 2>"$work/err" </dev/null)
  local status=$?
  if [ "$status" -ne 124 ] || [ -s "$work/err" ] || [ -n "$(ls -A "$work/control")" ]; then
    echo "FAIL: control: $name: status $status (124 = ran until stopped)"
    cat "$work/err"
    failures=$((failures + 1))
  else
    echo "ok: control: $name"
  fi
}

# expect NAME EXPECTED-STDERR-LINE ENV... : runs the toy in an empty directory.
expect_failure() {
  local name=$1 line=$2
  shift 2
  local dir="$work/run$cases"
  cases=$((cases + 1))
  mkdir "$dir"
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER "$@" \
     timeout -s TERM 30 ${wrapper:-} "$toy" >"$work/out" 2>"$work/err" </dev/null)
  local status=$? problem=""
  if [ "$status" -ne 255 ]; then
    problem="exit status $status, not 255"
  elif [ "$(cat "$work/err")" != "$line" ] || [ "$(wc -l <"$work/err")" -ne 1 ]; then
    problem="stderr is not the one line expected"
  elif [ -s "$work/out" ]; then
    problem="it printed on stdout"
  elif [ -n "$(ls -A "$dir")" ]; then
    problem="it left files behind: $(ls -A "$dir" | tr '\n' ' ')"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name: $problem"
    echo "  expected: $line"
    sed 's/^/  stderr:   /' "$work/err"
  else
    echo "ok: $name: $line"
  fi
}

# expect_answer NAME STATUS STDOUT-FIRST-LINE STDERR-LINE ARGS... : the toy
# with ARGS and no display answers with that status, that first line on
# stdout (empty: nothing) and that one line on stderr (empty: nothing).
expect_answer() {
  local name=$1 status=$2 out_line=$3 err_line=$4
  shift 4
  local dir="$work/run$cases"
  cases=$((cases + 1))
  mkdir "$dir"
  (cd "$dir" && env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER \
     timeout -s TERM 30 "$toy" "$@" >"$work/out" 2>"$work/err" </dev/null)
  local got=$? problem=""
  if [ "$got" -ne "$status" ]; then
    problem="exit status $got, not $status"
  elif [ "$(head -n1 "$work/out")" != "$out_line" ]; then
    problem="stdout does not start with the line expected"
  elif [ "$(cat "$work/err")" != "$err_line" ] || [ "$(wc -l <"$work/err")" -gt 1 ]; then
    problem="stderr is not what was expected"
  elif [ -n "$(ls -A "$dir")" ]; then
    problem="it left files behind"
  fi
  if [ -n "$problem" ]; then
    failures=$((failures + 1))
    echo "FAIL: $name: $problem"
    sed 's/^/  stdout:   /' "$work/out"
    sed 's/^/  stderr:   /' "$work/err"
  else
    echo "ok: $name"
  fi
}

# A fontconfig configuration that finds no font at all: $work/fonts.conf.
write_fontless_config() {
  mkdir -p "$work/nofonts" "$work/fccache"
  cat >"$work/fonts.conf" <<EOF
<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <dir>$work/nofonts</dir>
  <cachedir>$work/fccache</cachedir>
</fontconfig>
EOF
}

packaged_font=/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf

# Writes $work/with-font: runs a program in a mount namespace of its own where
# the packaged face's file is replaced (damaged: cut short) or its directory
# hidden (missing). False where no mount namespace can be made.
write_font_wrapper() {
  [ -f "$packaged_font" ] || return 1
  unshare -m --propagation private mount --bind "$packaged_font" "$packaged_font" 2>/dev/null || return 1
  head -c 100000 "$packaged_font" >"$work/cut.ttf"
  mkdir -p "$work/emptydir"
  cat >"$work/with-font" <<EOF
#!/bin/bash
case "\$1" in
  damaged) target=$packaged_font; source=$work/cut.ttf ;;
  missing) target=$(dirname "$packaged_font"); source=$work/emptydir ;;
esac
shift
exec unshare -m --propagation private bash -c 'mount --bind "\$0" "\$1" && shift && exec "\$@"' \
  "\$source" "\$target" "\$@"
EOF
  chmod +x "$work/with-font"
}

# A display number with no server and no socket.
free_display() {
  local n=4321
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo ":$n"
}

case "$mode" in
  no-display)
    expect_failure "no display" \
      "brisomel: no display to open the window on (neither WAYLAND_DISPLAY nor DISPLAY is set)"
    expect_failure "SDL told to go offscreen" \
      "brisomel: no display to open the window on (SDL video driver 'offscreen')" \
      SDL_VIDEODRIVER=offscreen
    expect_failure "SDL told to use no video at all" \
      "brisomel: no display to open the window on (SDL video driver 'dummy')" \
      SDL_VIDEODRIVER=dummy
    gone=$(free_display)
    expect_failure "DISPLAY names no server" \
      "brisomel: cannot open the display '$gone': x11 not available" DISPLAY="$gone"
    expect_failure "WAYLAND_DISPLAY names no compositor" \
      "brisomel: cannot open the Wayland display 'brisomel-none': no compositor answers there (No such file or directory)" \
      XDG_RUNTIME_DIR="$work" WAYLAND_DISPLAY=brisomel-none
    expect_failure "SDL told to use Wayland, with no compositor" \
      "brisomel: cannot open the Wayland display 'wayland-0': no compositor answers there (No such file or directory)" \
      XDG_RUNTIME_DIR="$work" SDL_VIDEODRIVER=wayland
    version="brisomel $("$toy" --version | sed -n 's/^brisomel \([0-9][0-9.]*\)$/\1/p')"
    [ "$version" != "brisomel " ] || { echo "FAIL: --version names no version"; failures=$((failures + 1)); }
    for option in --help -h; do
      expect_answer "$option" 0 "Usage: brisomel [OPTION]" "" "$option"
    done
    for option in --version -V; do
      expect_answer "$option" 0 "$version" "" "$option"
    done
    expect_answer "an unknown option" 2 "" \
      "brisomel: unknown option '--full-screen' (brisomel --help lists the options)" --full-screen
    expect_answer "a file name" 2 "" \
      "brisomel: unknown option 'picture.png' (brisomel --help lists the options)" picture.png
    write_fontless_config
    if write_font_wrapper; then
      wrapper="$work/with-font damaged" expect_failure "the packaged face cut short" \
        "brisomel: the font file $packaged_font is damaged or incomplete (FreeType cannot read it); reinstall the package fonts-ipafont-gothic" \
        FONTCONFIG_FILE="$work/fonts.conf"
      wrapper="$work/with-font missing" expect_failure "no Japanese face, none packaged" \
        "brisomel: no Japanese font found; install the package fonts-ipafont-gothic" \
        FONTCONFIG_FILE="$work/fonts.conf"
    else
      echo "skip: the packaged face's cases (no mount namespace, or the face is not installed)"
    fi
    ;;
  xvfb)
    start_xvfb 24
    screen=$display
    # Control: with nothing missing the toy starts, runs until told to quit,
    # and ends with 0. A 16-bit screen too: its framebuffer takes a
    # conversion of the back buffer at each present.
    expect_runs "the toy runs on $screen" DISPLAY="$screen"
    start_xvfb 16
    expect_runs "the toy runs on a 16-bit screen" DISPLAY="$display"

    write_fontless_config
    expect_failure "no Japanese font" \
      "brisomel: no Japanese font found; install the package fonts-ipafont-gothic" \
      DISPLAY="$screen" FONTCONFIG_FILE="$work/fonts.conf"
    expect_failure "SDL told to go offscreen with a display there" \
      "brisomel: no display to open the window on (SDL video driver 'offscreen')" \
      DISPLAY="$screen" SDL_VIDEODRIVER=offscreen
    start_xvfb 8
    palette=$display
    expect_failure "no way to show the window (8-bit screen)" \
      "brisomel: cannot show the window: framebuffer: Unknown window pixel format; gpu: Couldn't find matching render driver" \
      DISPLAY="$palette"
    expect_failure "no way to show the window, the GPU forced (8-bit screen)" \
      "brisomel: cannot show the window: gpu: Couldn't find matching render driver; framebuffer: Unknown window pixel format" \
      DISPLAY="$palette" BRISOMEL_PRESENT=gpu
    ;;
  *)
    echo "usage: start_failures.sh BRISOMEL no-display|xvfb" >&2
    exit 2
    ;;
esac

echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
