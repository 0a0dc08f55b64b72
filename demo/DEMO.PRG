; KovView demo PC program (FILES LogFile=DEMO). Runs once every refresh
; tick on the words the PLC simulator animates (kovtool plc-sim --animate:
; 101 ramp 0..100, 103 blinking bits, 104 ramp 0..1000) and writes its
; results to words 400-414.
;
; 400  sum of the two ramps: word 101 + word 104
res ovl
inp 101
add 104
out 400
; 401  the big ramp scaled by 3/4
inp 104
mul #3
div #4
out 401
; 402.0  latch: set when the ramp reaches 90, reset when it falls below 10
inp 101
if lt #90
not
set 402.0
inp 101
if lt #10
res 402.0
; 403  rising edges of word 103 bit 2 (one a second); 404.0 keeps the bit
inp 103.2
and not 404.0
jmp not 1
inc 403
bak 1
inp 103.2
out 404.0
; 405-406  running total of word 101, 32 bits low word first; 407 points at it
inp #405
out 407
inp 101
out # #0
addd @407
outd @407
; 408  highest value of word 104 seen
inp 104
if gt 408
set 408
; 410-414  copy of words 101-105
inp #101
out # #410
block #5
stop
