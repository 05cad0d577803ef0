#!/bin/sh
# One boot of tools/win32-guest/power-cut, in the emulated guest, in the
# shared folder:
#   sh power-cut-in-guest.sh CHECK RESUMER RESUME_FROM RUN PROGRAM LAST
# First records what the data disk kept after cut CHECK (its journal was
# replayed by this boot's mount, as after a real power cut); then, unless
# RESUMER is "-", resumes that run as a user would, with RESUMER (zeft-cli or
# zeft-cli.exe) and the folders alone (RESUME_FROM "folders") or from the
# counted number RESUME_FROM, and records the folder again. Then it puts the
# original frames back and runs PROGRAM over them, destination = source
# folder 1, frames 0 to LAST, until the host cuts the power (cut RUN). "-"
# for CHECK or RUN skips that half. Everything the host reads lies in cuts/N/
# on the shared folder, whose writes reach the host at once.
set -u
check=$1 resumer=$2 resume_from=$3 run=$4 program=$5 last=$6

mkdir -p /data
# Barriers (the default, stated): ext4 sends the flushes the drive needs.
mount -t ext4 -o barrier=1 /dev/vdb /data || { echo "guest: cannot mount the data disk"; exit 1; }
# A disk without a write cache would be sent no flush at all: the rig would prove nothing.
cache=$(cat /sys/block/vdb/queue/write_cache)
[ "$cache" = "write back" ] || { echo "guest: the data disk's cache is '$cache', not 'write back'"; exit 1; }
grep -q '^/dev/vdb .*nobarrier' /proc/mounts && { echo "guest: the data disk is mounted without barriers"; exit 1; }

mkdir -p /tmp/p && cp programs/* /tmp/p/ || exit 1
wine_warm=0
# Wine's first start in a boot takes long: over before any clock starts.
warm_wine() {
    [ $wine_warm = 1 ] && return 0
    wineserver -p && wine cmd /c exit > /dev/null 2>&1
    wine_warm=1
}

# list FILE: every file in the folder: name, size, SHA-256, bytes that are not zero.
list() {
    (cd /data/1 && for f in $(ls -A); do
        echo "$f $(stat -c %s "$f") $(sha256sum < "$f" | cut -c1-64) $(tr -d '\000' < "$f" | wc -c)"
    done) > "$1.tmp" && mv "$1.tmp" "$1"
}

if [ "$check" != - ]; then
    list "cuts/$check/disk"
    [ -f /data/1/.zeft-ledger.txt ] && cp /data/1/.zeft-ledger.txt "cuts/$check/ledger.txt"
    if [ "$resumer" != - ]; then
        range=""
        [ "$resume_from" = folders ] || range="$resume_from $last"
        if [ "$resumer" = zeft-cli.exe ]; then
            warm_wine
            command="wine /tmp/p/zeft-cli.exe Z:\\data\\1 Z:\\data\\2 Z:\\data\\1 $range"
        else
            command="env LD_LIBRARY_PATH=/tmp/p /tmp/p/zeft-cli /data/1 /data/2 /data/1 $range"
        fi
        printf "%s\n" "$command" > "cuts/$check/resume.command"
        $command > "cuts/$check/resume.out" 2> "cuts/$check/resume.err" < /dev/null
        echo $? > "cuts/$check/resume.status"
        list "cuts/$check/resumed"
        [ -f /data/1/.zeft-ledger.txt ] && cp /data/1/.zeft-ledger.txt "cuts/$check/ledger-resumed.txt"
    fi
fi
if [ "$run" = - ]; then
    umount /data
    exit 0
fi

# The originals back in place and on the disk before the run: no cut may take them.
rm -rf /data/1 && cp -r originals /data/1 && sync || { echo "guest: cannot put the originals back"; exit 1; }
cd "cuts/$run" || exit 1
if [ "$program" = zeft-cli.exe ]; then
    warm_wine
    command="wine /tmp/p/zeft-cli.exe Z:\\\\data\\\\1 Z:\\\\data\\\\2 Z:\\\\data\\\\1 0 $last --yes"
elif [ "$program" = zeft-cli-ledger ]; then
    # Stops itself at the first frame it would rename after its second ledger
    # write (the folder flushed): the host cuts the power once it has.
    command="env LD_LIBRARY_PATH=/tmp/p ZEFT_STOP_AFTER_LEDGER=2 /tmp/p/zeft-cli-ledger /data/1 /data/2 /data/1 0 $last --yes"
    (while sleep 0.02; do
        for pid in $(pidof zeft-cli-ledger); do
            grep -q '^State:.*stopped' "/proc/$pid/status" && { : > stopped; exit 0; }
        done
    done) &
else
    command="env LD_LIBRARY_PATH=/tmp/p /tmp/p/zeft-cli /data/1 /data/2 /data/1 0 $last --yes"
fi
/tmp/p/cut-watch watch.log zeft-cli zeft-cli-ledger zeft-cli.exe wineserver wineserver32 wineserver64 &
# The program's progress goes to a terminal, as it shows itself only there;
# script writes what it shows to the shared folder as it comes, and when.
cut -d' ' -f1 /proc/uptime > clock.tmp && mv clock.tmp clock
script -qef -T timing -c "$command" typescript > /dev/null 2>&1 < /dev/null
echo $? > status
cut -d' ' -f1 /proc/uptime > ended.tmp && mv ended.tmp ended
# No sync, no power-off: the host cuts the power.
sleep 3600
