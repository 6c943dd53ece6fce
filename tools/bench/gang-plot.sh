#!/usr/bin/env bash
# The plot of gang-bench.sh, from its table: rate per port and CPU against the number of adapters.
#   tools/bench/gang-plot.sh TSV PNG [BOUND]
# BOUND is the poll's bound in B/s (default 5000). Every line stays visible where lines meet: the
# slowest port (the figure that matters) is drawn last, on top, thick and solid; the mean under it
# thinner and dashed in another colour; the bound and 99 % of it as thin dotted lines.
set -euo pipefail
if [ $# -lt 2 ] || [ $# -gt 3 ]; then
  echo "usage: $0 TSV PNG [BOUND]" >&2
  exit 2
fi
tsv=$1 png=$2 bound=${3:-5000}
command -v gnuplot >/dev/null || { echo "gang-plot: gnuplot is missing (scripts/setup.sh installs gnuplot-nox)" >&2; exit 1; }
gnuplot <<PLOT
set terminal pngcairo size 960,400 font "sans,10"
set output "$png"
set multiplot layout 1,2 title "ta-verup-cli update with N adapters at once (ta-sim, 200,000-byte payload each, 2-core machine)"
set logscale x 2
set xtics (1, 2, 4, 8, 16, 32, 64)
set xrange [0.8:80]
set xlabel "adapters updated at once (N)"
set key bottom left opaque box
set ylabel "transfer rate per port (B/s)"
set yrange [4500:5100]
plot $bound title "bound ($bound B/s)" dt 3 lw 1.5 lc rgb "black", \\
     0.99 * $bound title "99 % of the bound" dt 3 lw 1.5 lc rgb "#c00000", \\
     "$tsv" using 1:5 with linespoints dt (8,4) lw 2 pt 4 ps 1.6 lc rgb "#2060c0" title "mean of the ports", \\
     "$tsv" using 1:4 with linespoints dt 1 lw 3.5 pt 7 ps 1.1 lc rgb "#e07000" title "slowest port (on top)"
set key top left opaque box
set ylabel "CPU time / wall time (% of one core)"
set yrange [0:*]
set y2label "peak resident memory (MiB)"
set y2tics
set y2range [0:*]
set ytics nomirror
plot "$tsv" using 1:(\$11 / 1024) axes x1y2 with linespoints dt (8,4) lw 2 pt 4 ps 1.4 lc rgb "#2060c0" title "peak RSS (MiB)", \\
     "$tsv" using 1:10 with linespoints dt 1 lw 3 pt 7 lc rgb "#e07000" title "CPU (% of one core)"
unset multiplot
PLOT
