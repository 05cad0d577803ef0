#!/bin/sh
# Runs inside the emulated guest, in the shared folder (/share, Wine's
# Z:\share): the release's 32-bit programs, one step per check. Each step
# leaves its program's stdout, stderr and exit status in the check's folder;
# the host judges them (guest-checks verify). The Japanese locale gives
# Wine the ANSI code page 932.
set -u
share='Z:\share'
# A program that hangs fails its own check; the guest still powers off.
limit=600

echo "guest: LC_ALL=$LC_ALL, $(nproc) cores, $(free -m | awk '/^Mem:/ {print $2}') MiB"
# A program started from the shared folder came up with zeros in its code;
# copied into the guest's own memory it runs.
cp -r programs /tmp/programs
# Wine's session starts once, on the display, and stays up: every later
# program starts in seconds instead of half a minute.
Xvfb :1 -screen 0 1024x768x24 -nolisten tcp > xvfb.log 2>&1 &
export DISPLAY=:1
tries=0
until xdpyinfo > /dev/null 2>&1; do
    tries=$((tries + 1))
    [ $tries -le 300 ] || { echo "guest: Xvfb did not start"; cat xvfb.log; exit 1; }
    sleep 1
done
wineserver -p
# A crash prints its backtrace instead of waiting for someone to close a dialog.
wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f > /dev/null

# step CHECK PROGRAM ARGS...: runs a 32-bit program with its output in CHECK/.
step() {
    check=$1
    shift
    mkdir -p "$check"
    started=$(cut -d' ' -f1 /proc/uptime)
    timeout -k 30 $limit wine "$@" > "$check/stdout" 2> "$check/stderr" < /dev/null
    echo $? > "$check/status"
    echo "guest: $check: status $(cat "$check/status"), from ${started} s to $(cut -d' ' -f1 /proc/uptime) s of uptime"
}

step cli-run /tmp/programs/zeft-cli.exe "$share\\frames\\素材１" "$share\\frames\\素材２" "$share\\cli-run\\出力" 0 5 --yes
# Four frames in flight where the guest has two cores: the same outputs.
step cli-jobs /tmp/programs/zeft-cli.exe "$share\\frames\\素材１" "$share\\frames\\素材２" "$share\\cli-jobs\\出力" 0 5 --yes --jobs 4
step cli-rejected /tmp/programs/zeft-cli.exe "$share\\frames\\無い" "$share\\frames\\素材２" "$share\\cli-rejected\\出力" 0 5 --yes
step window-run /tmp/programs/window-driver.exe run "Z:\\tmp\\programs\\ZEFT.exe" \
    "$share\\frames\\素材１" "$share\\frames\\素材２" "$share\\window-run\\出力" 5 "$share\\window-run\\screen.bmp"
step window-stop-resume /tmp/programs/window-driver.exe stop-resume "Z:\\tmp\\programs\\ZEFT.exe" \
    "$share\\long\\1" "$share\\long\\2" "$share\\window-stop-resume\\出力" 2999
step window-arguments /tmp/programs/window-driver.exe arguments "Z:\\tmp\\programs\\ZEFT.exe" \
    "$share\\frames\\素材１" "$share\\frames\\素材２" 5
step frame-over-cap /tmp/programs/zeft-cli.exe "$share\\over-cap\\1" "$share\\over-cap\\2" "$share\\frame-over-cap\\出力" 0 0 --yes
step large-frame /tmp/programs/zeft-cli.exe "$share\\large\\1" "$share\\large\\2" "$share\\large-frame\\出力" 0 0 --yes
# Without large-address awareness the same frame does not fit three times: a load failure too.
step large-frame-in-2gib /tmp/programs/zeft-cli-2gib.exe "$share\\large\\1" "$share\\large\\2" "$share\\large-frame-in-2gib\\出力" 0 0 --yes
# PNG, TIFF and OpenEXR through the codecs built into the release.
for kind in $(cat programs/coded-kinds); do
    step "cli-$kind" /tmp/programs/zeft-cli.exe "$share\\coded\\$kind\\1" "$share\\coded\\$kind\\2" \
        "$share\\cli-$kind\\出力" 0 2 --yes
done
wineserver -k
