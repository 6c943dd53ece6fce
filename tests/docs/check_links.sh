#!/usr/bin/env bash
# Checks every relative link and image of README.md and docs/**/*.md: the file it names must
# exist, and an anchor (#heading) must be a heading of that page (GitHub's rule for making an
# anchor of a heading). External links (http, https, mailto) are not fetched.
#
#   check_links.sh [ROOT]      # ROOT: the repository (default: two folders above this script)
#
# Prints one line per broken link (FILE:LINE: target: why) and ends with status 1 if there is
# one; with status 0 and the number of links checked otherwise. Links inside code (fenced blocks
# and `spans`) are not links and are left alone.
set -euo pipefail
root=${1:-$(cd "$(dirname "$0")/../.." && pwd)}
cd "$root"

files=()
[ -f README.md ] && files+=(README.md)
if [ -d docs ]; then
  while IFS= read -r f; do files+=("$f"); done < <(find docs -name '*.md' -type f | LC_ALL=C sort)
fi
if [ ${#files[@]} -eq 0 ]; then
  echo "check_links: no README.md and no docs/*.md under $root" >&2
  exit 1
fi

# Perl (part of every Debian system) reads the Markdown; the shell only gathers the files.
exec perl -CSDA -Mutf8 -we '
use strict;
use File::Basename qw(dirname);

my (%anchors, $checked, $broken);

sub slug {  # GitHub: lower case, punctuation dropped, spaces to hyphens
    my $h = lc shift;
    $h =~ s/`//g;
    $h =~ s/\[([^\]]*)\]\([^)]*\)/$1/g;   # a link in a heading counts by its text
    $h =~ s/[^\p{L}\p{N}\p{M} _-]//g;
    $h =~ s/ /-/g;
    return $h;
}

sub read_lines {
    my $f = shift;
    open(my $fh, "<", $f) or die "check_links: cannot read $f: $!\n";
    my @l = <$fh>;
    close $fh;
    return @l;
}

sub anchors_of {
    my $f = shift;
    return $anchors{$f} if $anchors{$f};
    my (%seen, %set, $fence);
    for (read_lines($f)) {
        if (/^\s*(```|~~~)/) { $fence = !$fence; next; }
        next if $fence;
        next unless /^#{1,6}\s+(.*?)\s*#*\s*$/;
        my $s = slug($1);
        my $n = $seen{$s}++;
        $set{$n ? "$s-$n" : $s} = 1;
    }
    return $anchors{$f} = \%set;
}

for my $file (@ARGV) {
    my $dir = dirname($file);
    my $fence = 0;
    my $n = 0;
    for my $line (read_lines($file)) {
        ++$n;
        if ($line =~ /^\s*(```|~~~)/) { $fence = !$fence; next; }
        next if $fence;
        (my $text = $line) =~ s/`[^`]*`//g;   # code spans
        my @targets;
        push @targets, $1 while $text =~ /!?\[[^\]]*\]\(\s*<?([^)\s>]+)>?(?:\s+"[^"]*")?\s*\)/g;
        push @targets, $1 while $text =~ /<img\s[^>]*src="([^"]+)"/g;
        push @targets, $1 while $text =~ /^\s*\[[^\]]+\]:\s*(\S+)/g;   # reference definitions
        for my $t (@targets) {
            next if $t =~ m{^[a-z][a-z0-9+.-]*:}i;   # http:, https:, mailto: ...
            ++$checked;
            my ($path, $frag) = $t =~ /^([^#]*)(?:#(.*))?$/;
            my $target = $path eq "" ? $file : "$dir/$path";
            $target =~ s/%20/ /g;
            if ($path ne "" && !-e $target) {
                print "$file:$n: $t: no such file\n";
                ++$broken;
                next;
            }
            if (defined $frag && $frag ne "" && -f $target && $target =~ /\.md$/) {
                unless (anchors_of($target)->{lc $frag}) {
                    print "$file:$n: $t: no heading with that anchor in $target\n";
                    ++$broken;
                }
            }
        }
    }
}
$checked //= 0;
if ($broken) {
    print "check_links: $broken broken of $checked links in " . scalar(@ARGV) . " files\n";
    exit 1;
}
if ($checked == 0) {
    print "check_links: no relative link found in " . scalar(@ARGV) . " files\n";
    exit 1;
}
print "check_links: $checked relative links in " . scalar(@ARGV) . " files, all present\n";
' "${files[@]}"
