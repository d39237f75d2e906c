# Sourced by scripts/test.sh (and usable by hand as root): a cupsd with two cups-pdf queues
# writing into the same folder, the first the default, the second not (and listed before it).
LEXVANE_PRINT_QUEUE_NAME=LexvanePDF
LEXVANE_PRINT_SECOND_QUEUE_NAME=LexvaneAside
start_print_queue() {
    out="$1"
    command -v cupsd >/dev/null 2>&1 || { echo "cupsd missing: print tests will fail"; return 0; }
    mkdir -p "$out"
    chmod 0777 "$out"
    conf=/etc/cups/cups-pdf.conf
    sed -i "s|^#\{0,1\}Out .*|Out $out|; s|^#\{0,1\}AnonDirName .*|AnonDirName $out|" "$conf"
    if ! pgrep -x cupsd >/dev/null 2>&1; then
        cupsd
        LEXVANE_CUPSD_STARTED=1
    fi
    # A minute at the most: a loaded machine starts it late.
    tries=0
    until lpstat -r >/dev/null 2>&1; do
        tries=$((tries + 1))
        [ "$tries" -gt 300 ] && { echo "cupsd did not start"; return 0; }
        sleep 0.2
    done
    ppd=$(ls /usr/share/ppd/cups-pdf/CUPS-PDF_opt.ppd 2>/dev/null || ls /usr/share/ppd/cups-pdf/*.ppd | head -n 1)
    for queue in "$LEXVANE_PRINT_QUEUE_NAME" "$LEXVANE_PRINT_SECOND_QUEUE_NAME"; do
        lpadmin -p "$queue" -E -v cups-pdf:/ -P "$ppd"
        cupsenable "$queue"
        cupsaccept "$queue"
    done
    lpadmin -d "$LEXVANE_PRINT_QUEUE_NAME"
    export LEXVANE_PRINT_QUEUE="$LEXVANE_PRINT_QUEUE_NAME"
    export LEXVANE_PRINT_SECOND_QUEUE="$LEXVANE_PRINT_SECOND_QUEUE_NAME"
    export LEXVANE_PRINT_OUTPUT="$out"
}
stop_print_queue() {
    [ -n "$LEXVANE_CUPSD_STARTED" ] || return 0
    pid=$(pgrep -x cupsd)
    [ -n "$pid" ] && kill $pid
    LEXVANE_CUPSD_STARTED=
}
