# Sourced by the scripts that need an X server: starts a private Xvfb on a free display,
# exports DISPLAY and QT_QPA_PLATFORM, and stops the server when the script exits. XVFB_SCREEN
# sets the screen (WIDTHxHEIGHTxDEPTH).
xvfb_display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 "${XVFB_SCREEN:-1600x1200x24}" -nolisten tcp -noreset 3>"$xvfb_display_file" 2>/dev/null &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -s "$xvfb_display_file" ] && break
    sleep 0.1
done
xvfb_display=$(head -n 1 "$xvfb_display_file")
rm -f "$xvfb_display_file"
if [ -z "$xvfb_display" ]; then
    echo "Xvfb did not start (package xvfb)" >&2
    kill "$xvfb_pid" 2>/dev/null || true
    exit 1
fi
export DISPLAY=:$xvfb_display QT_QPA_PLATFORM=xcb
stop_xvfb() { kill "$xvfb_pid" 2>/dev/null || true; }
