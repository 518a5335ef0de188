#!/bin/bash
# Writes the sample files of make-carve-samples.py into OUTDIR once; a
# rerun with both scripts unchanged keeps them. OUTDIR/done marks a
# finished set. Needs python3 (and convert for some pictures).
#
#   make-carve-samples.sh OUTDIR
set -euo pipefail
source "$(dirname "$0")/lib.sh"

samples="$(dirname "$0")/make-carve-samples.py"
take_outdir "${1:?usage: make-carve-samples.sh OUTDIR}"
stamp_of "$samples"
products_current done && exit 0
rm -f "$out/done"
"$py" "$samples" "$out"
touch "$out/done"
mark_current
