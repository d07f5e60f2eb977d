#!/bin/bash
# The package in a catkin workspace of its own, as a ROS user builds it:
# ros/ linked into src/, catkin_make, then roslaunch of its launch file
# (which starts a master on a free loopback port) with arguments, and
# rostopic reading what the node publishes.
set -euo pipefail
source_dir=$1
work=$(mktemp -d "${TMPDIR:-/tmp}/rf-catkin-XXXXXX")
launch_pid=
cleanup() {
    if [ -n "$launch_pid" ]; then
        kill -INT "$launch_pid" 2>/dev/null || true
        for _ in $(seq 100); do kill -0 "$launch_pid" 2>/dev/null || break; sleep 0.1; done
        kill -KILL "$launch_pid" 2>/dev/null || true
    fi
    rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/ws/src"
ln -s "$source_dir/ros" "$work/ws/src/rangefinder_ros"
# catkin's helpers run on Debian's own interpreter, whatever else is on the PATH.
if ! (cd "$work/ws" && PATH=/usr/bin:/bin catkin_make -j2 > "$work/build.log" 2>&1); then
    tail -40 "$work/build.log"
    echo "catkin_make failed"
    exit 1
fi

port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
export ROS_MASTER_URI=http://127.0.0.1:$port ROS_IP=127.0.0.1 ROS_HOME=$work ROS_LOG_DIR=$work
unset ROS_HOSTNAME
set +u
source "$work/ws/devel/setup.bash"
set -u
PATH=/usr/bin:/bin:$PATH roslaunch -p "$port" rangefinder_ros rangefinder.launch \
    frame_id:=catkin_laser first_step:=300 last_step:=310 > "$work/launch.log" 2>&1 &
launch_pid=$!

# rostopic gives up at once while the master is not up yet.
for _ in $(seq 300); do rostopic list > /dev/null 2>&1 && break; sleep 0.1; done
frame=$(timeout 60 rostopic echo -n 1 /scan/header/frame_id | head -n 1 || true)
ranges=$(timeout 30 rostopic echo -n 1 /scan/ranges | head -n 1 || true)
if [ "$frame" != '"catkin_laser"' ]; then
    cat "$work/launch.log"
    echo "frame_id: got '$frame', expected \"catkin_laser\""
    exit 1
fi
# Steps 300 to 310: eleven values.
count=$(echo "$ranges" | tr -d '()[] ' | tr ',' '\n' | grep -c .)
if [ "$count" != 11 ]; then
    echo "ranges: $ranges ($count values, expected 11)"
    exit 1
fi
echo "catkin workspace: built, launched, published frame $frame with $count values"
