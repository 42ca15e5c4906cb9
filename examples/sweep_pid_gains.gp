# Heat map of the 2 % settling time over the two gains of sweep_pid_gains.toml.
#
#   plantsim sweep examples/sweep_pid_gains.toml -o pid_gains.csv
#   gnuplot -e "summary='pid_gains.csv'; image='pid_gains.png'" examples/sweep_pid_gains.gp
#
# Columns of the summary: 2 kp, 3 kd, 18 the settling time (s). Each pair is
# one cell of the grid's spacing (kp 0.1, kd 0.05); a pair that never settles
# (an empty field) is left blank.
if (!exists("summary")) summary = 'sweep_pid_gains.csv'
if (!exists("image")) image = 'sweep_pid_gains.png'
set terminal pngcairo size 800,600
set output image
set datafile separator ','
set datafile missing ''
set title 'Elevation PID: 2 % settling time (s)'
set xlabel 'kp'
set ylabel 'kd'
set cblabel 'settling time (s)'
set palette defined (0 '#1a9850', 1 '#ffffbf', 2 '#d73027')
set xrange [0.05:0.65]
set yrange [0.025:0.325]
unset key
plot summary every ::1 using 2:3:(0.05):(0.025):(strcol(18) eq '' ? NaN : column(18)) \
     with boxxyerror fillstyle solid noborder palette
