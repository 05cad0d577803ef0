# Sourced by the shell tests: write_frame FILE SEED writes a 3x2 24-bit BMP,
# 9 pixel bytes and 3 zero bytes of padding per row, the pixels different
# for every seed. (Outputs take their padding from their part's first frame,
# so only zero padding, which every common writer leaves, gives one run's bytes.)
write_frame() {  # file seed
    local header='BM\x4e\x00\x00\x00\x00\x00\x00\x00\x36\x00\x00\x00'
    header+='\x28\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00'
    header+='\x00\x00\x00\x00\x18\x00\x00\x00\x13\x0b\x00\x00\x13\x0b\x00\x00'
    header+='\x00\x00\x00\x00\x00\x00\x00\x00'
    local pixels='' i
    for i in $(seq 0 23); do
        if [ $((i % 12)) -lt 9 ]; then pixels+=$(printf '\\x%02x' $(( ($2 * 37 + i * 11) % 256 ))); else pixels+='\x00'; fi
    done
    printf "$header$pixels" > "$1"
}
