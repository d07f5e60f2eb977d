#!/bin/sh
# Installs the MCAP format's reference readers (the npm packages @mcap/core
# and @mcap/nodejs, with zstd and lz4 decompressors for them) into the
# folder $1, for the tests that read the program's recordings with them.
# Where npm or the registry is missing, the folder holds UNAVAILABLE with
# the reason instead, and those tests skip saying so.
dir=$1
rm -rf "$dir"
mkdir -p "$dir" || exit 1
if ! command -v npm >/dev/null 2>&1 || ! command -v node >/dev/null 2>&1; then
  echo "node and npm are not installed" >"$dir/UNAVAILABLE"
  exit 0
fi
cd "$dir" || exit 1
echo '{"name":"rangefinder-mcap-readers","private":true}' >package.json
if ! timeout 300 npm install --no-audit --no-fund --loglevel=error \
     @mcap/core@2 @mcap/nodejs@1 @foxglove/crc fzstd lz4js >npm.log 2>&1; then
  { echo "npm install of the reference readers failed:"; tail -5 npm.log; } >"$dir/UNAVAILABLE"
fi
exit 0
