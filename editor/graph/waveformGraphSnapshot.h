// Headless picture of the graph, for the command-line tool: the view over the panel's background.
#pragma once
#include <string>

// Draws the graph for the given values over the panel's background into a PNG at path.
// The file appears whole or not at all (written beside path, then renamed); on failure
// error says why and false is returned.
bool WriteGraphPNG(const std::string& path, int width, int height, float targetHz, float widthHz,
                   float intensityPercent, std::string& error);
