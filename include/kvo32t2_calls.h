/* The list of exported calls:
     KVO_CALL(result, name, (parameters), (arguments), "doc")
   where the arguments are the parameters' names, as a forwarder passes them on.
   The public declarations (in the installed header with the doc as their
   comment), the engine's kvo::name declarations (base/calls.h), the forwarders
   (host/exports.cpp), the Windows .def files, the Linux version script and the
   tests that every call and nothing else is exported are all made from this
   list (cmake/KvoCalls.cmake).
   Each group comment names the folder whose code defines kvo::name.
   Include it only through kvo32t2.h or base/calls.h (or with KVO_CALL defined).
   Each call stands on one line: the export lists are read line by line. */
/* clang-format off */

/* Engine core (host/) */
KVO_CALL(int32_t, AInit, (intptr_t window), (window), "Starts the engine: state, temporary files, buffers, tables, worker; returns the status word (bit 0x01: no engine, nothing started).")
KVO_CALL(int32_t, AEnd, (void), (), "Stops player and worker, frees everything (a worker stuck past the wait frees its own share as it ends), deletes the temporary files; returns the status word.")
KVO_CALL(int32_t, AExit, (void), (), "Asks the worker to end at its next pass; locks, buffers and files stay until AEnd. Returns 1.")
KVO_CALL(int32_t, ANummer, (void), (), "Identifies the engine build to the host; no arguments. Returns the fixed number 0x4B563202.")
KVO_CALL(int32_t, AMitte, (int32_t track, int32_t kind), (track, kind), "Track placement: 0 centre, 1 left only, 2 right only, 3 muted; a track outside 0..15 is ignored. Returns 1.")
KVO_CALL(int32_t, ATyp, (int32_t value), (value), "Configuration type before AInit: below 100 sets it (3: small track regions); 100..299 stored; returns 1.")
KVO_CALL(int32_t, AFenster, (intptr_t window), (window), "Sets the host window used for the sound device's cooperative level. Returns 1.")
KVO_CALL(uint32_t, AMemory, (void), (), "Reports the machine's memory; no arguments. Returns the total physical memory in bytes (0xFFFFFFFF when above 4 GiB).")
KVO_CALL(int32_t, Debimem, (const char* text), (text), "Appends a memory report line to memo.txt in the system root (Linux: /var/tmp/, or $KVO_SYSTEM_ROOT). Returns 1.")
KVO_CALL(int32_t, ATimer, (void), (), "Kept for hosts that call it: does nothing (it is not the sequencer timer, RTimer is); no arguments. Returns 1.")
KVO_CALL(int32_t, ATest, (int32_t a, int32_t b), (a, b), "Kept for hosts that call it: does nothing; a and b are ignored. Returns 1.")
KVO_CALL(int32_t, PInit, (void), (), "Facade: ADevice, AInit without a window, track 0 volume 32000 (gain 119220). Returns 0.")
KVO_CALL(int32_t, PStart, (void), (), "Facade: starts the arrangement to 999 seconds with the worker driving the timer. Returns 0.")
KVO_CALL(int32_t, PPlay, (const char* fileName, int32_t track, int32_t start, int32_t length, int32_t skip, int32_t gain), (fileName, track, start, length, skip, gain), "Facade: queues the sound file fileName as a clip on track 0..15: start, length (0: until its sound ends) and skip in bytes of the arrangement, gain in 1/256 (256: unchanged). Returns 0.")
KVO_CALL(int32_t, PStop, (void), (), "Facade: stops the arrangement and empties the queues. Returns 0.")
KVO_CALL(int32_t, PClose, (void), (), "Facade: stops and ends the engine. Returns 0.")

/* Arrangement player (arrange/) */
KVO_CALL(int32_t, APlay, (int32_t clipId, intptr_t handleA, intptr_t handleB, int32_t sourceBytes, int32_t sourceOffset, const int16_t* clipSource, const char* fileName, int32_t track, int32_t start, int32_t length, int32_t skip, int32_t gain), (clipId, handleA, handleB, sourceBytes, sourceOffset, clipSource, fileName, track, start, length, skip, gain), "Queues a clip on track 0..15 (a track outside, a 30th clip waiting on the track or a fileName of 222 characters or more is ignored): start is its arrangement position, length its length (0: until its sound ends), skip the bytes of its sound left out at its start, all in bytes, rounded down to whole frames; gain in 1/256 (256: unchanged). *clipSource (read when the clip starts) 99: the file fileName (clipId, handleA, handleB, sourceBytes, sourceOffset unused: pass 0); 1: sourceBytes bytes at sourceOffset in the open host file handleB; any other value: the same in handleA. clipId: the host's id of the clip's data (0: none). Returns 0.")
KVO_CALL(int32_t, AStart, (int32_t endPosition), (endPosition), "Starts the arrangement, ending at endPosition (bytes; at or below 64 it counts as 64); returns the status word (refused without an engine: bit 0x01).")
KVO_CALL(int32_t, AStop, (void), (), "Stops the arrangement and empties every clip queue. Returns 1.")
KVO_CALL(int32_t, APos, (int32_t endPosition), (endPosition), "Moves the end of a running arrangement (at or below 64 it counts as 64). Returns 1.")
KVO_CALL(int32_t, ASetFader, (int32_t a, int32_t b), (a, b), "Kept for hosts that call it: changes nothing that is heard; a and b are ignored. Returns 1.")
KVO_CALL(int32_t, AGetTime, (int32_t slot), (slot), "The arrangement's time, also from a second host thread: slot is the sound slot whose play position counts (0 or 1: the arrangement's slot 1). Returns milliseconds: the export's clock while exporting, else the slot's play position.")
KVO_CALL(int32_t, RTimer, (void), (), "One tick of the sequencer timer (mixing, pre-roll, playback start; during an export also reading clips and writing the file); no arguments. The worker runs it instead while parameter slot 50 is 1; during an export the host must call it, as often as it can. Returns the status word.")

/* Loop player parameters (loop/) */
KVO_CALL(int32_t, RWaveParam, (int32_t index, int32_t value), (index, value), "Sets parameter slot 0..319 (60..75: track volumes 0..32767); returns the status word.")
KVO_CALL(int32_t, RGetParam, (int32_t index), (index), "Reads readout slot index 0..63, which the engine writes (20..22: the loop's grain parameters, 62: the play cursor's column). Returns the slot, 0 for an index outside.")
KVO_CALL(int32_t, RWaveGetTime, (void), (), "The arrangement's heard position, also from a second host thread; no arguments. Returns half of slot 1's play position in bytes (so bytes of 16-bit mono, 88200 a second); 0 until the arrangement first plays after AInit.")
KVO_CALL(int32_t, RWavePlay, (void), (), "Loop player call kept for hosts that make it: does nothing; no arguments. Returns the status word.")
KVO_CALL(int32_t, RWaveRec, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: does nothing; the argument is ignored. Returns the status word.")
KVO_CALL(int32_t, RWaveSave, (void), (), "Loop player call kept for hosts that make it: does nothing, saves nothing; no arguments. Returns 1.")
KVO_CALL(int32_t, RWaveFilter, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: does nothing (the effect commands set the filter); the argument is ignored. Returns 1.")
KVO_CALL(int32_t, RWaveTakt, (void), (), "Loop player call kept for hosts that make it: does nothing; no arguments. Returns 1.")
KVO_CALL(int32_t, RWaveSetInfo, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: does nothing; the argument is ignored. Returns 1.")
KVO_CALL(int32_t, RWaveGetInfo, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: does nothing; the argument is ignored. Returns 0.")
KVO_CALL(int32_t, RMenu, (void), (), "Loop player call kept for hosts that make it: does nothing; no arguments. Returns 1.")
KVO_CALL(int32_t, RRecoSave, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: saves nothing; the argument is ignored. Returns 0.")
KVO_CALL(int32_t, AWellePos, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: does nothing; the argument is ignored. Returns 0.")
KVO_CALL(int32_t, AVbInfoCall, (int32_t ignored), (ignored), "Loop player call kept for hosts that make it: does nothing; the argument is ignored. Returns 1.")

/* Loop player: loading and the effect commands (loop/) */
KVO_CALL(int32_t, RWaveLaden, (const char* name, int32_t mode, intptr_t handle, int32_t offset, int32_t length), (name, mode, handle, offset, length), "Loads the loop: imports the named sound (with handle > 0 the `length` bytes at `offset` in that host file) into the loop file, maps it and plays it on slot 4, repeating (LoopMode 0: once, then silence; KonvertMode 3: loaded, not started); mode 123 reloads the loop file as it is, without an import. 0 when loaded; 1 before AInit, when the import fails, or when the loop file cannot be opened or mapped or holds less than one sample.")
KVO_CALL(int32_t, RWaveStop, (void), (), "Unloads the loop, ends matrix mode and releases slot 4 after a 100 ms wait. 1; 0 before AInit.")
KVO_CALL(int32_t, REffekt, (const char* keyword, int32_t value), (keyword, value), "Effect command, the keyword taken without regard to case: Taste 0..24 (pitch in semitone steps, 12 unison), StretchRegler (the ratio in 1/16384), StretchMode (1: the ratio changes the tempo), LoopMode, KonvertMode, PlayMatrix (renders the play matrix into the loop data from the sample file kvo32ro.tmp in the temporary directory: parameter slots 100 + i the steps, 0 not struck, 1..25 the pitch, 13 the sample's own, 1 an octave up; slot 164 the bars, at most as many as the loop data and slots 100..319 hold; slot 165 non-zero: each strike one step long; value 0: the whole matrix, n > 0: from step n - 1 to the next strike after it), MatrixMode (the loop played unchanged, parameter slot 164 bars long; 0 bars: the loop file's length), the sliders CutOff Resonance OverDrive FilterVolume EchoTime FeedBack EchoVolume RobotColor RobotVolume Distortion1 Distortion2 SampleVolume and the switches FilterLed EchoLed DistortionLed VolLed RoboLed (EchoLed or RoboLed 0 clears that delay line), MetroStart (value: the tempo in beats per minute; the click file, AGetString 2, loops on slot 5 at value x 44100 / 140 Hz in step with the playing loop; a rate outside 100..200000 Hz keeps the slot's rate), MetroStop, RecMode (the recording's count-in mode: 1 armed for the next start, which plays two bars of click on slot 5, silence without a click file, then starts the recording when ARecTest found an input and the arrangement at the bar line; a stop during the count-in ends it and arms it again; 0 off, also forgetting the measured latency and the duplex test), GetVersatz (answers the latency offset in bytes measured between playback and capture during a count-in and its recording). Any other text is a path: the processed loop is rendered there as a mono WAV file, then unloaded (matrix mode stays as it was). 1; 0 for a refused value (Taste outside 0..24, a matrix longer than 2^31 bytes), a play matrix that rendered nothing (no engine, a missing or unmappable sample: the loop data stays as it was; a loop file that could not be made) or was cut short, a LoopMode reload that failed, or a path that rendered no file (longer than 291 characters, no loop file, an export running, not written whole).")

/* DirectSound output (dsound/) */
KVO_CALL(int32_t, DStart, (int32_t slot), (slot), "Opens the sound device and, for slot 1..20, creates that slot's buffer (0 or less: the device only), nothing before AInit or after AEnd; returns the status word (bit 0x02: no sound: the device, its cooperative level or a buffer could not be made; set until the device opens whole again or ADevice; a slot without a buffer stays inactive).")
KVO_CALL(int32_t, DCloseAll, (void), (), "Closes every slot's file, releases the slots and the device; 1 if it was not open, else 0.")
KVO_CALL(int32_t, ADSoff, (void), (), "Turns the sound output off (DCloseAll). Returns 1.")
KVO_CALL(int32_t, ASetPitch, (int32_t pitch), (pitch), "Plays every slot at 37800 + pitch Hz (6300: 44100 Hz; pitch taken within 0 .. 12600), now and when next started. Returns 1.")
KVO_CALL(int32_t, RWavePause1, (void), (), "Stops every active slot, keeping its position. Returns 1.")
KVO_CALL(int32_t, RWavePause2, (void), (), "Restarts every active slot where it stopped. Returns 1.")
KVO_CALL(int32_t, DPlayFileClose, (int32_t slot), (slot), "Closes the file playing on slot 1..20 and releases the slot: 0; 1 if the device is closed or no file plays there; 0 before AInit.")
KVO_CALL(int32_t, DGetZeit, (int32_t slot), (slot), "Play position of slot 1..20 in bytes of its format since it started (0 or less: all slots updated, slot 1's returned); 0 if closed.")
KVO_CALL(int32_t, DPlayUpdate, (void), (), "Refills every playing slot and closes finished files (the worker does this every pass); 0 before AInit, else 1.")
KVO_CALL(int32_t, DPlayFileCheck, (int32_t slot), (slot), "Whether the file played on slot 1..20 (DPlayFile) is still sounding. Returns 1 while it has not yet played to its end, else 0 (also for a file that could not be played).")

/* The drum machine, and sound files on a slot with the drum pads' rules (drums/) */
KVO_CALL(int32_t, RDrum, (const char* keyword, intptr_t value, int32_t index), (keyword, value, index), "Drum command, the keyword taken without regard to case: ADrum (value: the address of the pattern, rows of 11 16-bit words, word v the steps of voice v in bits 0..15, row 1002 the one-shot bar; rows outside 0..1002 are empty), LDrum (the address of 100 song positions in bytes of the drum stream, or 0), Loop, AnfangsTakt, LoopLinks, StartTakt (the loop bar; sounding voices fade out at their next step), the voice settings of voice index 0..9 LautSprecher (0 both, 1 left, 2 right, 3 muted), DrumVolume (0..32767, 26214 about unity), Reverse, DrumPitch (-12..12), the drum sound settings DCutOff DResonance DEchoTime DFeedback DDistortion DFilterLed DEchoLed DDistortionLed, DVolume (the drum slots' volume, 0..32767), DrumPan (1 left, 2 right, 3 muted, else centre), DrumPlayStart, DrumDoppel (row 1002 once), DrumPreload (started with the arrangement), DrumPlayStop, Metronom (no effect), MetroStart (the click at the arrangement's speed in step with the playing drums), MetroStop. GetAnzeige returns the pad level now, GetTakt the current loop bar; everything else 1, also before AInit, for a null or unknown keyword and for a voice index outside 0..9.")
KVO_CALL(int32_t, RpDrum, (const char* keyword, intptr_t value, int32_t index), (keyword, value, index), "The same as RDrum.")
KVO_CALL(int32_t, DPlayFile, (const char* name, int32_t loop, int32_t slot), (name, loop, slot), "Plays a headerless 16-bit file on slot 1..20 (stereo 1..3, mono 4..20; loop non-zero: repeats); 1, also when it cannot be played (a file that cannot be opened, sized or mapped, or a slot whose buffer cannot be made or played: status bit 0x02, the file closed; an empty file plays nothing); 0 before AInit or for another slot.")

/* Recording, devices and export (record/) */
KVO_CALL(int32_t, ADevice, (int32_t ignored), (ignored), "Output capability: 0 44100 Hz 16-bit stereo, 1 16-bit mono, 2 8-bit mono, 3 22050 Hz 8-bit mono; clears the status word.")
KVO_CALL(int32_t, AExport, (const char* path, int32_t length), (path, length), "Path and length (bytes of 44100 Hz 16-bit stereo, rounded down to whole 4-byte frames) start an export driven by RTimer; an empty path or a length of 0 finishes it. A start that makes no file sets 0x40: a length below 4 (negative included) or a path too long is refused and an export in progress goes on; a file that cannot be created (a directory, a missing directory, a FIFO or device) leaves no export running. 0x10: a header or sound write failed, the file is not whole. Each step's sound is handed on to the disk as it is written (Windows: flushed; Linux: its write-back started without waiting) and the finish flushes the file once, so a finished export is on the disk. Returns the status word.")
KVO_CALL(int32_t, AGetFree, (int32_t drive), (drive), "Free megabytes of drive 0=A, 1=B...; on Linux, whatever the number, of the file system holding the user directory (or, before ASetPfad, the temporary files).")
KVO_CALL(int32_t, ASetPfad, (const char* path), (path), "Sets the user directory (at most 259 characters; a longer one is refused) and sizes the recording budget from free space; once per process the recording and loop temporary files move there when it has clearly more room. Returns 0.")
KVO_CALL(int32_t, RGetName, (int32_t a, int32_t b), (a, b), "Kept for hosts that call it: does nothing; a and b are ignored. Returns 1.")
KVO_CALL(int32_t, ARecTest, (const char* path), (path), "Names the finished recording's file (at most 259 characters; a longer or null one is refused: 0, nothing changed), stops a recording in progress and the arrangement, deletes the recording temporary file, sizes the budget from free space and tests the wave input: 2 it records while the sound device plays, 1 only with the sound device shut (or half duplex forced by ARecDuplex), 0 no input. After 0 or 1 the sound device is shut.")
KVO_CALL(int32_t, ARecDuplex, (int32_t ignored), (ignored), "Forces half duplex for the rest of the process: recording shuts the sound device; the argument is ignored. Returns the status word.")
KVO_CALL(int32_t, ARecInit, (int32_t ignored), (ignored), "Ends a recording in progress, opens the wave input (shutting the sound device when it opens only so) and queues its 40 buffers of 6144 bytes; returns the status word (0x04: the input is not ready; 0x10 cleared).")
KVO_CALL(int32_t, ARecStart, (void), (), "Starts the input and the take in the recording temporary file; returns the status word (0x04: the input did not start; 0x10: the temporary file could not be made, nothing is recorded).")
KVO_CALL(int32_t, ARecTimer, (void), (), "Appends every filled input buffer to the take; call it at least every 2.7 seconds. Returns the status word: 0x10 when sound was lost (a poll too late: the lost time is filled with silence on Linux so the take keeps time; the disk budget spent, or a write failed: nothing more is appended).")
KVO_CALL(int32_t, ARecStop, (void), (), "Ends the recording: collects the rest, writes the finished mono WAV (shifted by the latency measured during a count-in, resampled from real time to the song speed; its header states what it holds), deletes the temporary take when the finished file is complete, stops the arrangement. Returns the status word, cleared first: 0x10 when anything of the take was lost or the finished file is not complete (the temporary take is then kept, AGetString 0 names it); 0 before AInit.")
KVO_CALL(int32_t, ARecPlay, (void), (), "Length of the recording temporary file as AWaveDauer gives it; the status word before AInit.")
KVO_CALL(int32_t, AGetString, (char* buffer, int32_t index), (buffer, index), "Writes a temporary file's name into buffer (at most 260 bytes; an empty string when the name does not fit): 0 the recording file, 1 the loop file, 2 the metronome click, 25 the import file, 3..24 the lettered names kvo32rd.tmp .. kvo32ry.tmp in the temporary directory; another index gives an empty string. Returns 0.")
KVO_CALL(int32_t, ALautSet, (int32_t volume), (volume), "Wave-out volume 0..32768 (taken within), through the mixer or, without its route, the wave-out device. Returns 0.")
KVO_CALL(int32_t, ALautGet, (int32_t ignored), (ignored), "Wave-out volume through the mixer, 0..32768; 1 without a mixer, 32768 when its route or value cannot be read. The argument is ignored.")
KVO_CALL(int32_t, ARecInput, (int32_t volume), (volume), "Microphone recording volume 0..32768 (taken within) through the mixer. Returns 0.")
KVO_CALL(int32_t, AGetInput, (void), (), "Microphone recording volume through the mixer, 0..32768; 1 without a mixer, 32768 when its route or value cannot be read.")
KVO_CALL(int32_t, ASelectMic, (void), (), "Chooses the microphone as recording source on the wave input's list control (a single choice: only it). Returns 1 without a mixer, else 0.")
KVO_CALL(int32_t, ARecPegel, (int32_t which), (which), "Level meter: which 0 gives the loop player's output level, 0..32767 (the peak of the sound being heard, taken every refill pass); any other value the wave input's level, 0..32768: the peak of every eighth sample of the last buffer ARecTimer collected, measured in configuration type 3 only (otherwise 0).")

/* Wave files and waveforms (wave/) */
KVO_CALL(int32_t, AWaveDauer, (const char* fileName), (fileName), "Length of a WAV or tP file as bytes of 44100 Hz 16-bit stereo; negative: not PCM; 0: unreadable (no regular file included), under 270 bytes or unknown.")
KVO_CALL(int32_t, BWaveDauer, (intptr_t file, int32_t offset, int32_t length), (file, offset, length), "The same for a sound of `length` bytes at `offset` in a host file (left after the bytes read, not closed); 0 also when the handle cannot be sought or read (closed, write-only, a directory or a pipe).")
KVO_CALL(int32_t, AWelle, (const char* path, int32_t count, int16_t* columns), (path, count, columns), "Reduces a file of 16-bit samples after its first 90 bytes to count columns of (minimum, maximum) in columns[2i], columns[2i+1]; 0, or 1 when the file cannot be opened, is shorter than 90 bytes or count is below 1.")
KVO_CALL(int32_t, RWaveTransfer, (int32_t ignored), (ignored), "The loop player's waveform transfer: transfers nothing; the argument is ignored. Returns 0.")

/* Wave import (wave/) */
KVO_CALL(int32_t, RWavToTemp, (const char* source, const char* target, int32_t slot, intptr_t handle, int32_t offset, int32_t length, int32_t fade), (source, target, slot, handle, offset, length, fade), "Converts a WAV, tP or headerless sound (the named file, or with handle > 0 the `length` bytes at `offset` in that host file) into a target file of 16-bit mono 44100 Hz samples without header; fade > 0 fades the last 128 samples out and pads to whole 9450-byte steps (at most 151200 bytes). Slot <= 0: a plain import into `target`; slot 1..10: drum voice slot - 1, at most one bar at the voice's gain, pitch and direction through the drum effects (DrumVolume, DrumPitch, Reverse, DCutOff ... DDistortionLed of RDrum) into the voice's temporary file, which the drum machine maps at its next start (a voice file mapped by playing drums is replaced by a new file where the system allows, else 1); slot > 10 answers 1. 0 on success; 1 on failure (before AInit, a source or target that cannot be opened or mapped or is opened elsewhere, a short read of the host file, a stretch with length <= 0 or a negative offset, a source that is not PCM).")

/* Pictures and the play cursor (gfx/) */
KVO_CALL(int32_t, ALoad, (PictureInfo* info), (info), "Loads the bitmap file info->pictureFile (plain or LZ-compressed) into a memory device context and fills the record (pictureDC 0 on failure); returns 0.")
KVO_CALL(int32_t, AClose, (intptr_t dc), (dc), "Releases the picture loaded into this device context; returns 1.")
KVO_CALL(int32_t, ACloseAll, (void), (), "Releases every loaded picture; returns 1.")
KVO_CALL(int32_t, ABilder, (intptr_t dc, intptr_t window, int32_t offset, int32_t scale, int32_t left, int32_t top, int32_t height), (dc, window, offset, scale, left, top, height), "Sets the play cursor's target: window device context and window, offset in ms, ms per 10 pixels (0: off), the picture's left, top and height; returns 0.")
KVO_CALL(int32_t, ABildpos, (int32_t ignored), (ignored), "Whether the play cursor line is on the picture; the argument is ignored. Returns 1 while the line is drawn, else 0.")
KVO_CALL(int32_t, Fade, (void), (), "Moves the play cursor line to the heard time (its column in readout slot 62) or removes it when playback has ended; returns 1.")
KVO_CALL(intptr_t, Extra, (void), (), "Makes the grey checkerboard pattern brush and returns it; 0 when it exists already. The host must not delete it.")
KVO_CALL(int32_t, ExtraAus, (void), (), "Deletes the checkerboard brush; returns 1.")
KVO_CALL(int32_t, ASetCur, (int32_t restore), (restore), "0: shows the busy pointer; otherwise puts the previous pointer back. Returns 1.")

/* Sorting (util/) */
KVO_CALL(int32_t, ASortInit, (void), (), "Resets the count of strings (and the read-out cursor); returns 0.")
KVO_CALL(int32_t, ASortIn, (const char* text), (text), "Hands in the next string (null: empty; cut to 127 characters; beyond 6400 ignored); returns 0.")
KVO_CALL(int32_t, ASortStart, (void), (), "Sorts the strings alphabetically (A..Z as a..z); returns 0.")
KVO_CALL(int32_t, ASortStart2, (void), (), "Sorts by the number of asterisks (strings with asterisks first, fewer first), then alphabetically; returns 0.")
KVO_CALL(int32_t, ASortOut, (void), (), "Reads out the next string in sorted order (after ASortStart or ASortStart2, then ASortInit to begin at the first); no arguments. Returns its hand-in position (0: the first handed in); -1 past the strings handed in, for every call after the last until ASortInit.")
