// targets.h - the performance targets of `make bench`, in one table. The
// headless benchmark (bench.cpp) judges its medians against its rows; the
// window benchmark (window_bench.cpp) prints its rows under its tables.
// docs/PERFORMANCE.md quotes this table: change both together.
#pragma once

// Which table of `make bench` a target belongs to.
enum class BenchTable {
  Headless,  // brisomel_bench: thread CPU time of the medians
  Xvfb,      // brisomel_window_bench under Xvfb: toy + X server CPU per pass
  Wayland,   // brisomel_window_bench in a headless sway
  StartUp,   // brisomel_window_bench's start-ups under Xvfb: medians of alternated runs
  SaveGap,   // brisomel_window_bench under Xvfb: the longest gap between two presents
  HeldSave,  // brisomel_window_bench under Xvfb: A or F11 held, two busy processes
  Busy,      // brisomel_window_bench's busy machine: the frame loop raised against left alone
  Scaled,    // brisomel_window_bench at scales 2 and 1, on two cores: under Xvfb and natively in sway
};

// How the value that is held against the limit is made.
enum class Compare {
  AtMost,        // the value of `name` itself (ms for a benchmark) is at most the limit
  RatioAtMost,   // name / base is at most the limit
  WallClockRatioAtMost,  // name / base in wall-clock time (rows drawn on several threads)
  ExcessAtMost,  // name - base (ms) is at most the limit
  AtLeast,       // the value of `name` (a rate) is at least the limit
};

struct Target {
  BenchTable table;
  const char* name;  // the benchmark, or the window table's row: its way, then its state
  Compare compare;
  const char* base;  // what `name` is compared with; "" for nothing
  double limit;
  const char* text;  // the target in words
};

// What the scale-2 window rows are held against: the headless pass and a
// frame's copy at scale 2, each after the rest of a 60 Hz slot asleep; and
// the scale-1 rows, the same at scale 1.
inline constexpr const char* scaledSlept = "BM_PassAtScaleAfterSleep/200 + BM_CopyFrameAfterSleep/200";
inline constexpr const char* unitSlept = "BM_PassAfterSleep + BM_CopyFrameAfterSleep";

inline constexpr Target benchTargets[] = {
    {BenchTable::Headless, "BM_FrameLabels", Compare::AtMost, "", 2.0,
     "a frame of 5000 shapes, 5000 labels and the help within 2.0 ms"},
    {BenchTable::Headless, "BM_FrameLabels", Compare::RatioAtMost, "BM_FrameLabelsCairo", 0.1,
     "the labelled frame within a tenth of the same frame drawn with Cairo"},
    {BenchTable::Headless, "BM_Pass", Compare::AtMost, "", 2.2,
     "a whole pass over a full labelled pool within 2.2 ms"},
    {BenchTable::Headless, "BM_PassAtScale/150", Compare::RatioAtMost, "BM_Pass", 2.25,
     "a whole pass at scale 1.5 within 1.5^2 x BM_Pass"},
    {BenchTable::Headless, "BM_PassAtScale/200", Compare::RatioAtMost, "BM_Pass", 4.0,
     "a whole pass at scale 2 within 2^2 x BM_Pass"},
    {BenchTable::Headless, "BM_FrameLabelsAtScale/150", Compare::RatioAtMost, "BM_FrameLabelsCairoAtScale/150",
     1.0 / 6.0, "the labelled frame at scale 1.5 at least 6 x as fast as Cairo's at that scale"},
    {BenchTable::Headless, "BM_FrameLabelsAtScale/200", Compare::RatioAtMost, "BM_FrameLabelsCairoAtScale/200",
     1.0 / 6.0, "the labelled frame at scale 2 at least 6 x as fast as Cairo's at that scale"},
    {BenchTable::Headless, "BM_Pass", Compare::RatioAtMost, "BM_MemoryFloor/100", 8.0,
     "a whole pass within 8 x one memset and one memcpy of its frame"},
    {BenchTable::Headless, "BM_PassAtScale/200", Compare::RatioAtMost, "BM_MemoryFloor/200", 3.0,
     "a whole pass at scale 2 within 3 x one memset and one memcpy of its frame"},
    {BenchTable::Headless, "BM_PassAtScaleTwoThreads/200/real_time", Compare::WallClockRatioAtMost,
     "BM_PassAtScale/200", 0.6, "a pass at scale 2 on two threads and two cores within 0.6 x the one thread's"},
    {BenchTable::Headless, "BM_FrameShapes", Compare::AtMost, "", 1.0,
     "a frame of 5000 shapes within 1.0 ms"},
    {BenchTable::Headless, "BM_SaveJpeg", Compare::RatioAtMost, "BM_EncodeJpegBare", 1.2,
     "the F11 snapshot within 1.2 x libjpeg alone"},
    {BenchTable::Headless, "BM_SavePng", Compare::RatioAtMost, "BM_EncodePngBare", 1.2,
     "the A snapshot within 1.2 x libpng alone"},
    {BenchTable::Headless, "BM_PassRespawn", Compare::ExcessAtMost, "BM_Pass", 0.2,
     "holding F6 adds at most 0.2 ms to a pass"},
    {BenchTable::Headless, "BM_PassSavingJpeg", Compare::ExcessAtMost, "BM_Pass", 1.5,
     "a pass that takes an F11 save costs the main thread at most 1.5 ms more"},
    {BenchTable::Headless, "BM_PassSavingPng", Compare::ExcessAtMost, "BM_Pass", 1.5,
     "a pass that takes an A save costs the main thread at most 1.5 ms more"},
    {BenchTable::Xvfb, "framebuffer, full pool, labels", Compare::RatioAtMost, "BM_Pass", 1.3,
     "framebuffer, full pool with labels <= 1.3 x BM_Pass"},
    {BenchTable::Xvfb, "framebuffer, empty pool, help shown", Compare::RatioAtMost, "BM_Pass", 0.5,
     "empty pool <= 0.5 x BM_Pass"},
    {BenchTable::Xvfb, "framebuffer, full pool, labels, 2 busy processes", Compare::AtLeast, "", 60.0,
     "60 passes/s held with two busy processes"},
    {BenchTable::Wayland, "wayland, auto, full pool, labels", Compare::RatioAtMost,
     "xwayland, auto, full pool, labels", 1.0,
     "native, full labelled field: CPU ms/s <= the same toy's on XWayland"},
    {BenchTable::Wayland, "native, first picture (ms)", Compare::RatioAtMost, "XWayland, first picture (ms)", 1.0,
     "native: first picture <= through XWayland"},
    {BenchTable::Wayland, "wayland, auto, empty pool, help shown", Compare::RatioAtMost, "BM_Pass", 0.5,
     "empty pool <= 0.5 x BM_Pass per pass"},
    {BenchTable::Wayland, "every row", Compare::AtLeast, "", 60.0, "60 passes/s"},
    {BenchTable::Wayland, "every row, the toy's RSS (MB)", Compare::AtMost, "", 40.0, "RSS <= 40 MB"},
    {BenchTable::SaveGap, "every row, A and F11 (ms)", Compare::ExcessAtMost, "running (ms)", 2.0,
     "the median gap of a second with a save <= that of a second as it runs + 2 ms"},
    {BenchTable::HeldSave, "A and F11 held 5 s, longest gap (ms)", Compare::AtMost, "", 50.0,
     "a key held 5 s with two busy processes: no gap between presents over 50 ms"},
    {BenchTable::HeldSave, "A and F11 held 5 s, passes/s", Compare::AtLeast, "", 58.0,
     "a key held 5 s with two busy processes: at least 58 passes/s"},
    {BenchTable::HeldSave, "A and F11 held 5 s, last file after the release (s)", Compare::AtMost, "", 1.0,
     "the last picture on disk within 1 s of the release"},
    {BenchTable::Busy, "raised, late presents", Compare::RatioAtMost, "normal, late presents", 1.0 / 3.0,
     "busy machine, raised: late presents (> 20 ms) at most a third of the same run's at normal priority"},
    {BenchTable::Busy, "raised, longest gap (ms)", Compare::AtMost, "", 25.0,
     "busy machine, raised: no gap between presents over 25 ms"},
    {BenchTable::Busy, "raised, passes/s", Compare::AtLeast, "", 60.0, "busy machine, raised: 60 passes/s"},
    {BenchTable::Scaled, "Xvfb, Xft.dpi 192", Compare::RatioAtMost, scaledSlept, 1.2,
     "Xvfb at Xft.dpi 192, full labelled field, 2 cores: toy + X server <= 1.2 x the headless pass and copy at 2"},
    {BenchTable::Scaled, "Xvfb, Xft.dpi 192", Compare::AtLeast, "", 60.0, "Xvfb at Xft.dpi 192, 2 cores: 60 passes/s"},
    {BenchTable::Scaled, "sway, scale 2", Compare::RatioAtMost, scaledSlept, 1.2,
     "sway at scale 2, full labelled field, 2 cores: toy + sway <= 1.2 x the headless pass and copy at 2"},
    {BenchTable::Scaled, "sway, scale 2", Compare::AtLeast, "", 60.0, "sway at scale 2, 2 cores: 60 passes/s"},
    {BenchTable::Scaled, "Xvfb, Xft.dpi 96", Compare::RatioAtMost, unitSlept, 1.2,
     "Xvfb at scale 1, full labelled field, 2 cores: toy + X server <= 1.2 x the headless pass and copy"},
    {BenchTable::Scaled, "Xvfb, Xft.dpi 96", Compare::AtLeast, "", 60.0, "Xvfb at scale 1, 2 cores: 60 passes/s"},
    {BenchTable::Scaled, "sway, scale 1", Compare::RatioAtMost, unitSlept, 1.2,
     "sway at scale 1, full labelled field, 2 cores: toy + sway <= 1.2 x the headless pass and copy"},
    {BenchTable::Scaled, "sway, scale 1", Compare::AtLeast, "", 60.0, "sway at scale 1, 2 cores: 60 passes/s"},
    {BenchTable::StartUp, "unset, first picture (ms)", Compare::RatioAtMost, "framebuffer, first picture (ms)",
     1.2, "unset: first picture <= 1.2 x framebuffer's"},
    {BenchTable::StartUp, "unset, RSS (MB)", Compare::ExcessAtMost, "framebuffer, RSS (MB)", 5.0,
     "unset: RSS within 5 MB of framebuffer's"},
    {BenchTable::StartUp, "unset, threads", Compare::AtMost, "", 1.0, "unset, drawn on one thread: 1 thread"},
};
