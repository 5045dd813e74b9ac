#!/bin/sh
# Builds, into the folder given, the locales in which the tests try the name comparison's
# promises where they fail: Turkish, where I does not fold to i, and GB18030, where a digit can
# end a multibyte character. Use the folder as LOCPATH. Without localedef or the locale sources
# the tests that need these locales skip and say so; this script then only tells why.
set -u
folder=$1
mkdir -p "$folder"
if ! command -v localedef >/dev/null 2>&1; then
    echo "localedef is missing: the tests that need generated locales will skip"
    exit 0
fi
for locale in tr_TR.UTF-8 zh_CN.GB18030 de_DE.ISO-8859-1; do
    [ -d "$folder/$locale" ] && continue
    source=${locale%%.*}
    charmap=${locale#*.}
    # localedef warns about the odd character in a few charmaps; the locale is written all the same.
    if localedef -i "$source" -f "$charmap" "$folder/$locale.partial" >/dev/null 2>&1 ||
        [ -f "$folder/$locale.partial/LC_CTYPE" ]; then
        mv "$folder/$locale.partial" "$folder/$locale"
        echo "built $locale"
    else
        rm -rf "$folder/$locale.partial"
        echo "cannot build $locale (are the locale sources installed?): its tests will skip"
    fi
done
