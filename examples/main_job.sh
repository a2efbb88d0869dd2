#!/usr/bin/env bash
# The main job ./velarion runs without arguments (and its test runs as it
# stands): Update Document on a copy of examples/catalogue, then the pages
# rendered beside it (one SVG a page).
#   examples/main_job.sh VELARION-HOST OUT-FOLDER
set -euo pipefail
host=$1
out=$2
example=$(cd "$(dirname "$0")/catalogue" && pwd)

# The committed example stays as it is: the job works on a copy.
rm -rf "$out"
mkdir -p "$out"
cp -R "$example/." "$out/"
# The host's own folder (preferences, temporary files) is the run's too, so
# no earlier run's choices come into it.
export VELARION_HOST_HOME=$out/.host
"$host" update-document "$out/Catalogue.json" --set "$out/Catalogue Set" --descriptor Catalogue.dd \
  --snapshot "$out/Products.txt"
"$host" render "$out/Catalogue.json" --out "$out/pages" >/dev/null
echo "  pages:    $out/pages"
