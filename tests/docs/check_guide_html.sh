#!/usr/bin/env bash
# The Japanese guide as HTML (scripts/render-guide.sh) as the user gets it:
#
#   check_guide_html.sh DIR [DOCS_JA]
#
# DIR holds guide.html. Every picture a page shows (src="...") and every page or anchor it links
# to (href="..." that is no web address) must be there, inside DIR; with DOCS_JA (the Markdown
# pages it was made from), every picture those pages name must be shown by the HTML too. Prints
# one line per fault and ends with status 1 if there is one.
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ]; then
  echo "usage: $0 DIR [DOCS_JA]" >&2
  exit 2
fi
dir=$1 md=${2:-}
[ -f "$dir/guide.html" ] || { echo "check_guide_html: no guide.html in $dir" >&2; exit 1; }

exec perl -CSDA -Mutf8 -we '
use strict;
my ($dir, $md) = @ARGV;
my ($faults, $pictures, $links) = (0, 0, 0);
my (%ids, %shown);
sub slurp { my $f = shift; open(my $h, "<:encoding(UTF-8)", $f) or return undef; local $/; my $t = <$h>; close $h; $t }
sub ids_of {
    my $f = shift;
    return $ids{$f} if $ids{$f};
    my $t = slurp($f) // "";
    my %set = map { $_ => 1 } ($t =~ /\bid="([^"]*)"/g);
    return $ids{$f} = \%set;
}
sub unescape { my $u = shift; $u =~ s/&amp;/&/g; $u =~ s/%([0-9A-Fa-f]{2})/chr(hex($1))/ge; utf8::decode($u); $u }
opendir(my $dh, $dir) or die;
my @pages = sort grep { /\.html$/ } readdir($dh);
for my $page (@pages) {
    my $t = slurp("$dir/$page");
    for my $src ($t =~ /<img\b[^>]*\bsrc="([^"]*)"/g) {
        ++$pictures;
        my $p = unescape($src);
        if ($p =~ m{^[a-z][a-z0-9+.-]*:}i || $p =~ m{(^|/)\.\.(/|$)} || $p =~ m{^/}) {
            print "$page: picture $src is not inside the guide'"'"'s folder\n"; ++$faults; next;
        }
        if (!-s "$dir/$p") { print "$page: picture $src is missing\n"; ++$faults; next; }
        $shown{$p} = 1;
    }
    for my $href ($t =~ /<a\b[^>]*\bhref="([^"]*)"/g) {
        next if $href =~ m{^[a-z][a-z0-9+.-]*:}i;
        ++$links;
        my ($path, $frag) = unescape($href) =~ /^([^#]*)(?:#(.*))?$/;
        my $target = $path eq "" ? $page : $path;
        if ($target =~ m{(^|/)\.\.(/|$)} || $target =~ m{^/} || !-f "$dir/$target") {
            print "$page: link $href leads to no page of the guide\n"; ++$faults; next;
        }
        if (defined $frag && $frag ne "" && !ids_of("$dir/$target")->{$frag}) {
            print "$page: link $href names no heading of $target\n"; ++$faults;
        }
    }
}
if (defined $md && $md ne "") {
    opendir(my $mh, $md) or die "check_guide_html: cannot read $md\n";
    for my $f (sort grep { /\.md$/ } readdir($mh)) {
        my $t = slurp("$md/$f");
        $t =~ s/^```.*?^```//msg;
        for my $img ($t =~ /!\[[^\]]*\]\(\s*<?([^)\s>]+)/g) {
            (my $rel = $img) =~ s{^\.\./images/}{};
            next if $rel eq $img;
            unless ($shown{"images/$rel"}) { print "$f names $img, which the HTML guide does not show\n"; ++$faults; }
        }
    }
}
if ($pictures == 0) { print "check_guide_html: the guide shows no picture at all\n"; ++$faults; }
if ($faults) { print "check_guide_html: $faults faults in " . scalar(@pages) . " pages\n"; exit 1; }
print "check_guide_html: " . scalar(@pages) . " pages, $pictures pictures and $links links, all present\n";
' "$dir" "$md"
