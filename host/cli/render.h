// velarion-host render: one SVG file per page of a document, drawn from the
// stand-in's model and composer (host/cli/render.cpp).
#pragma once
#include <functional>
#include <string>
#include <vector>

#include "host/document/model.h"
#include "host/document/view_drawing.h"

namespace vyhost {

struct RenderOptions {
  // The link marker lines drawn for a text box (spread coordinates), when
  // markers are shown and a plug-in draws them; unset: none.
  std::function<std::vector<doc::DrawnLine>(const doc::Item& textBox)> markersOf;
};

// Writes "page-NNN.svg" for each page (NNN: its number from 1) into the
// existing folder outDir. The files written, or false with a one-line
// reason (nothing is left half-written under a page's name).
bool RenderPages(HostDocument document, const std::string& outDir, const RenderOptions& options,
                 std::vector<std::string>* written, std::string* error);

// The command on a loaded document: renders it into outDir (made when missing)
// and prints the files written; 0, or 1 with one line on standard error.
int RenderCommand(HostDocument document, const char* outDir);

}  // namespace vyhost
