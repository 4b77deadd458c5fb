# kvo demo: four bars on the engine's 140 bpm grid (see tools/kvo/ARRANGEMENT.md)
# track 0 kick, 1 snare, 2 and 3 hats, 4 bass, 5 lead (a coded tP clip),
# 6+7 the stereo chord on a track pair: its left channel on track 6 (placed
# left), its right on track 7 (placed right); a track alone is mono.
end 4:0
volume 0 28000
volume 5 22000

# bar 0
0 0:0 kick.wav
0 0:4 kick.wav
0 0:8 kick.wav
0 0:12 kick.wav
1 0:4 snare.wav gain=220
1 0:12 snare.wav gain=220
2 0:0 hat.wav gain=110
3 0:2 hat.wav gain=150
2 0:4 hat.wav gain=110
3 0:6 hat.wav gain=150
2 0:8 hat.wav gain=110
3 0:10 hat.wav gain=150
2 0:12 hat.wav gain=110
3 0:14 hat.wav gain=150
4 0:0 bass.wav
4 0:6 bass.wav
4 0:10 bass.wav
6+7 0:0 chord.wav
# bar 1
0 1:0 kick.wav
0 1:4 kick.wav
0 1:8 kick.wav
0 1:12 kick.wav
1 1:4 snare.wav gain=220
1 1:12 snare.wav gain=220
2 1:0 hat.wav gain=110
3 1:2 hat.wav gain=150
2 1:4 hat.wav gain=110
3 1:6 hat.wav gain=150
2 1:8 hat.wav gain=110
3 1:10 hat.wav gain=150
2 1:12 hat.wav gain=110
3 1:14 hat.wav gain=150
4 1:0 bass.wav
4 1:6 bass.wav
4 1:10 bass.wav
6+7 1:0 chord.wav
# bar 2
0 2:0 kick.wav
0 2:4 kick.wav
0 2:8 kick.wav
0 2:12 kick.wav
1 2:4 snare.wav gain=220
1 2:12 snare.wav gain=220
2 2:0 hat.wav gain=110
3 2:2 hat.wav gain=150
2 2:4 hat.wav gain=110
3 2:6 hat.wav gain=150
2 2:8 hat.wav gain=110
3 2:10 hat.wav gain=150
2 2:12 hat.wav gain=110
3 2:14 hat.wav gain=150
4 2:0 bass.wav
4 2:6 bass.wav
4 2:10 bass.wav
6+7 2:0 chord.wav
5 2:0 lead.tp
5 2:8 lead.tp skip=0:4 length=0:8
# bar 3
0 3:0 kick.wav
0 3:4 kick.wav
0 3:8 kick.wav
0 3:12 kick.wav
1 3:4 snare.wav gain=220
1 3:12 snare.wav gain=220
2 3:0 hat.wav gain=110
3 3:2 hat.wav gain=150
2 3:4 hat.wav gain=110
3 3:6 hat.wav gain=150
2 3:8 hat.wav gain=110
3 3:10 hat.wav gain=150
2 3:12 hat.wav gain=110
3 3:14 hat.wav gain=150
4 3:0 bass.wav
4 3:6 bass.wav
4 3:10 bass.wav
6+7 3:0 chord.wav
5 3:0 lead.tp
5 3:8 lead.tp skip=0:4 length=0:8
