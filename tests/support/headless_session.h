// headless_session.h - the toy started on the headless backend, for tests,
// benchmarks and the soak (no GoogleTest): a fresh pool and settings,
// released keys and mouse, a seeded random generator, and then everything
// released again.
#pragma once

#include <cstdint>
#include <string>

// How the canvas is to come out of start-up: made, or not made because
// makeSurface is set to fail (the toy then draws onto the back buffer).
enum class CanvasAtStart { Made, Failing };

// Resets the pool and the settings, releases every key and button, seeds the
// platform's random generator and starts the toy (startUp). Empty when it
// started with the canvas as asked; else what went wrong. Call stopHeadless
// afterwards in either case.
std::string startHeadless(uint64_t seed, CanvasAtStart canvasAtStart = CanvasAtStart::Made);

// Ends the platform and undoes all startHeadless and a test set: keys and
// buttons released, the start-up failures cleared, a fresh pool and settings.
void stopHeadless();
