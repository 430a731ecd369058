#pragma once

// Registers the capture benchmarks when an X display is at hand.
void registerCaptureBenchmarks();
