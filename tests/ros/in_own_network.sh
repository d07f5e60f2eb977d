#!/bin/sh
# Runs a command in a network namespace of its own whose loopback is up, so
# that the ROS masters and nodes of tests running at the same time cannot
# reach one another. A master keeps the address of every node that ended
# without unregistering, and roscpp takes any master's publisherUpdate as
# the whole list of a topic's publishers: a port freed by one test and
# taken by another's node brought that node another test's scans, or cut it
# off from its own. Without the rights for a namespace (neither root nor
# user namespaces) the command runs as it is, and says so.
if [ "${RF_OWN_NETWORK:-}" != 1 ]; then
  for how in "--net" "--user --map-root-user --net"; do
    # shellcheck disable=SC2086 # the options are words
    if unshare $how true 2>/dev/null; then
      export RF_OWN_NETWORK=1
      # shellcheck disable=SC2086
      exec unshare $how sh -c 'ip link set lo up && exec "$@"' sh "$@"
    fi
  done
  echo "in_own_network.sh: no network namespace could be made; running in the shared one" >&2
fi
exec "$@"
