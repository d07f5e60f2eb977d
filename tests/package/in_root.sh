#!/bin/bash
# The checks of package_test.sh, run as root inside its throwaway root,
# where the packages wait in /tmp/packages.
set -u
version=$1
failures=0
check() {  # check WHAT COMMAND...: runs it, notes a failure
    local what=$1
    shift
    if "$@" >/tmp/check.out 2>&1; then
        echo "ok: $what"
    else
        echo "FAILED: $what"
        sed 's/^/    /' /tmp/check.out
        failures=$((failures + 1))
    fi
}
names=()
for deb in /tmp/packages/*.deb; do names+=("$(dpkg-deb -f "$deb" Package)"); done
for name in "${names[@]}"; do
    if dpkg -s "$name" >/dev/null 2>&1; then
        echo "FAILED: $name is installed before the test"
        exit 1
    fi
done
files=$(for deb in /tmp/packages/*.deb; do dpkg-deb -c "$deb"; done | awk '{print $6}' | sed 's|^\./|/|' | grep -v '/$')

check "dpkg -i of ${names[*]}" dpkg -i /tmp/packages/*.deb

check "rangefinder --version is $version" bash -c "[ \"\$(/usr/bin/rangefinder --version)\" = 'rangefinder $version' ]"
check "a scan from the installed program" bash -c \
    "[ \"\$(rangefinder scan --first 384 --last 386 --format csv 2>/dev/null | wc -l)\" = 4 ]"
check "man -w rangefinder" bash -c '[ "$(man -w rangefinder)" = /usr/share/man/man1/rangefinder.1.gz ]'
check "man -w 3 rangefinder" bash -c '[ "$(man -w 3 rangefinder)" = /usr/share/man/man3/rangefinder.3.gz ]'
check "man -w segkeep" bash -c '[ "$(man -w segkeep)" = /usr/share/man/man1/segkeep.1.gz ]'
check "rangefinder(1) names every command" bash -c '
    for command in $(rangefinder --help | sed -n "/^commands:/,/^\$/p" | awk "NF > 1 {print \$1}"); do
        man -P cat rangefinder 2>/dev/null | grep -q "^   $command\$" || { echo "no section for $command"; exit 1; }
    done'
check "rangefinder(3) shows every function scip.h declares" bash -c '
    page=$(man -P cat 3 rangefinder 2>/dev/null)
    functions=$(grep -oE "^[a-zA-Z_][a-zA-Z0-9_ *]*[ *]([a-zA-Z0-9_]+)\(" /usr/include/scip.h | grep -oE "[a-zA-Z0-9_]+\($")
    [ -n "$functions" ] || { echo "no functions found in scip.h"; exit 1; }
    for f in $functions; do
        grep -qF -- "$f" <<<"$page" || { echo "not in the page: $f"; exit 1; }
    done'

cat >/tmp/consumer.c <<'C'
#include <scip.h>
#include <stdio.h>
#include <string.h>
int main(void) {
    /* The version of the library linked in, and a step converted. */
    printf("%s %d\n", scipVersion(), id2step(44, 2, 3));
    return strcmp(scipVersion(), RANGEFINDER_VERSION_STRING) != 0;
}
C
check "a C consumer through pkg-config rangefinder-shared" bash -c '
    cc /tmp/consumer.c $(pkg-config --cflags --libs rangefinder-shared) -o /tmp/consumer-shared &&
    /tmp/consumer-shared && [ "$(/tmp/consumer-shared)" = "'"$version"' 50" ] &&
    ldd /tmp/consumer-shared && ldd /tmp/consumer-shared | grep -q "librangefinder.so.0.1 => /.*/librangefinder.so.0.1 "'
check "a C consumer through pkg-config rangefinder (static)" bash -c '
    cc /tmp/consumer.c $(pkg-config --cflags --libs --static rangefinder) -o /tmp/consumer-static &&
    [ "$(/tmp/consumer-static)" = "'"$version"' 50" ] && ! ldd /tmp/consumer-static | grep -q librangefinder'

if printf '%s\n' "${names[@]}" | grep -qx python3-rangefinder; then
    check "import rangefinder with /usr/bin/python3" bash -c 'cd / &&
        /usr/bin/python3 -c "import rangefinder; print(rangefinder.__file__)" |
        grep -qx /usr/lib/python3/dist-packages/rangefinder/__init__.py'
fi

check "the udev rule where udev reads it" cmp /usr/lib/udev/rules.d/99-rangefinder.rules /tmp/expected.rules
check "bash-completion loads the completion on demand" bash -c '
    source /usr/share/bash-completion/bash_completion &&
    _completion_loader rangefinder; complete -p rangefinder | grep -q "_rangefinder rangefinder\$"'
check "the completion offers every command after rangefinder <TAB>" bash -c '
    source /usr/share/bash-completion/completions/rangefinder
    COMP_WORDS=(rangefinder ""); COMP_CWORD=1; _rangefinder
    offered=" ${COMPREPLY[*]} "
    for command in $(rangefinder --help | sed -n "/^commands:/,/^\$/p" | awk "NF > 1 {print \$1}"); do
        [[ $offered == *" $command "* ]] || { echo "not offered: $command ($offered)"; exit 1; }
    done
    [ "$(compgen -W "$offered" -- sc)" = scan ]'
check "the completion offers scan's options and formats" bash -c '
    source /usr/share/bash-completion/completions/rangefinder
    COMP_WORDS=(rangefinder scan --for); COMP_CWORD=2; _rangefinder; [ "${COMPREPLY[*]}" = --format ] &&
    COMP_WORDS=(rangefinder scan --format m); COMP_CWORD=3; _rangefinder; [ "${COMPREPLY[*]}" = mcap ]'

# zsh's completion system calls _describe with the commands; stand-ins
# for it show what the installed function offers.
check "the zsh completion offers every command" zsh -fc '
    _describe() { print -rl -- ${(P)2} }
    words=(rangefinder ""); CURRENT=2
    offered=$(source /usr/share/zsh/vendor-completions/_rangefinder)
    for command in $(rangefinder --help | sed -n "/^commands:/,/^\$/p" | awk "NF > 1 {print \$1}"); do
        print -r -- "$offered" | grep -q "^$command:" || { print "not offered: $command"; exit 1 }
    done'

check "dpkg --purge of every package" dpkg --purge "${names[@]}"
left=""
for file in $files; do
    [ -e "$file" ] || [ -L "$file" ] && left="$left $file"
done
check "no file of the packages is left" test -z "$left"
[ -n "$left" ] && echo "    left:$left"
for dir in /usr/share/doc/rangefinder /usr/include/rangefinder /usr/share/rangefinder /usr/share/idl/rangefinder \
           /usr/lib/python3/dist-packages/rangefinder; do
    check "no $dir" test ! -e "$dir"
done
echo "$failures failed"
[ "$failures" = 0 ]
