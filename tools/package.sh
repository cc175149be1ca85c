#!/usr/bin/env bash
# Builds the Debian package out/veltrane_VERSION_ARCH.deb from the Release build in build/:
# the CMake install rules place the plug-ins, the programs, the desktop entry, the icon and
# the manual pages; this script adds the package's documents (copyright, changelog, the HTML
# manual with its images), strips the binaries, lets dpkg-shlibdeps find the libraries they
# need and packs the tree with dpkg-deb. Prints the path of the package.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
packaging="$root/packaging"
bash "$root/tools/setup.sh" >&2
# Everything, not just the four installed targets: steps that finish the bundles (such as
# the LV2 metadata) may hang on targets of their own.
bash "$root/tools/build.sh" >&2

version="$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$root/build/CMakeCache.txt")"
logged="$(dpkg-parsechangelog -l "$packaging/changelog" -SVersion)"
if [[ "$version" != "$logged" ]]; then
    echo "packaging/changelog's latest entry is $logged but the project is at $version: add an entry" >&2
    exit 1
fi
SOURCE_DATE_EPOCH="$(dpkg-parsechangelog -l "$packaging/changelog" -STimestamp)"
export SOURCE_DATE_EPOCH

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
stage="$work/debian/veltrane"
DESTDIR="$stage" cmake --install "$root/build" --prefix /usr > /dev/null

doc="$stage/usr/share/doc/veltrane"
install -d "$doc/manual" "$stage/usr/share/lintian/overrides" "$stage/usr/share/doc-base"
install -m 644 "$packaging/copyright" "$doc/copyright"
gzip -9n < "$packaging/changelog" > "$doc/changelog.gz"
/usr/bin/python3 "$packaging/manual-html.py" "$root/docs/manual.md" "$doc/manual.html"
install -m 644 "$root"/docs/manual/*.png "$doc/manual/"
install -m 644 "$packaging/lintian-overrides" "$stage/usr/share/lintian/overrides/veltrane"
install -m 644 "$packaging/veltrane-manual.doc-base" "$stage/usr/share/doc-base/veltrane-manual"
gzip -9n "$stage"/usr/share/man/man1/*.1

# Debug symbols and notes stay out of the package (what dh_strip does for shared objects
# and programs alike).
while IFS= read -r -d '' file; do
    if [[ "$(head -c 4 "$file" | od -An -c | tr -d ' ')" == "177ELF" ]]; then
        strip --strip-unneeded --remove-section=.comment --remove-section=.note "$file"
    fi
done < <(find "$stage" -type f -print0)
chmod -R u=rwX,go=rX "$stage"
chmod 755 "$stage/usr/bin/"*

mkdir -p "$stage/DEBIAN"
cp "$packaging/control" "$work/debian/control"
cp "$packaging/changelog" "$work/debian/changelog"
mapfile -d '' elves < <(find "$stage/usr/bin" "$stage/usr/lib" -type f \( -perm -u+x -o -name '*.so' \) -print0)
(
    cd "$work"
    dpkg-shlibdeps -Tdebian/substvars "${elves[@]/#/-e}"
    dpkg-gencontrol -pveltrane -P"$stage" -Tdebian/substvars
)
(cd "$stage" && find usr -type f -print0 | sort -z | xargs -0 md5sum > DEBIAN/md5sums)

arch="$(dpkg --print-architecture)"
mkdir -p "$root/out"
deb="$root/out/veltrane_${version}_${arch}.deb"
dpkg-deb --root-owner-group -Zxz --build "$stage" "$deb" > /dev/null
echo "$deb"
