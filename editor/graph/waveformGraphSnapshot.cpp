// Headless picture of the graph: drives the view as the panel does and writes a PNG.
#include "waveformGraphSnapshot.h"

bool WriteGraphPNG(const std::string&, int, int, float, float, float, std::string& error) {
    error = "graph drawing is not available in this build yet";
    return false;
}
