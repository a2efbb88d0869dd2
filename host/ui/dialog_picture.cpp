// Drawing an open dialog into SVG from its resource layout and its items'
// current texts, values and states (see the header).
#include "host/ui/dialog_picture.h"

#include <fstream>
#include <sstream>

#include "host/core/utf8.h"
#include "host/ui/interface.h"
#include "host/ui/modal_dialogs.h"
#include "resources/resource_container.h"

namespace vyhost {
namespace {

// Draws an open dialog in two steps: DrawDialog joins the resource layout with the items' current
// models into a list of shown items, and DialogSvg turns that list into SVG, which WriteDialogSvg
// saves. The layout gives places and kinds, the model gives text, value and state, and neither is
// changed. Both steps walk the layout in the same order, which is what lets them be matched up
// again.
constexpr int kScale = 2;  // pixels per dialog unit

// The text an item shows: a list's chosen entry, else its own text.
std::u16string ShownText(int16_t kind, const DialogItemModel& model) {
  // A popup has no text of its own to show, so its chosen entry is used even if the model holds a
  // text. A combo box shows its own text first and falls back to the chosen entry when that is
  // empty.
  if (kind == vyres::kItemPopup || (kind == vyres::kItemCombo && model.text.empty())) {
    // A value of -1 or one past the list means nothing is chosen and shows as empty.
    if (model.value >= 0 && model.value < (int32_t)model.entries.size()) return model.entries[model.value];
    return u"";
  }
  return model.text;
}

void DrawItem(std::ostringstream& svg, const DialogItemPlace& place, const DrawnItem& drawn) {
  // Layout units become pixels here: an edit field at 10, 20 gets its frame at 20, 40 and its text
  // at 24, 56.
  int x = place.x * kScale, y = place.y * kScale, w = place.width * kScale, h = place.height * kScale;
  const char* ink = drawn.enabled ? "#000" : "#999";
  auto text = [&](int at) {
    svg << "<text x=\"" << at << "\" y=\"" << y + 16 << "\" font-size=\"14\" fill=\"" << ink
        << "\">" << XmlText(drawn.text) << "</text>\n";
  };
  svg << "<g id=\"item" << place.item << "\">\n";
  switch (place.kind) {
    case vyres::kItemEdit:
    case vyres::kItemPopup:
    case vyres::kItemCombo:
      svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"24\" fill=\"#fff\" stroke=\""
          << ink << "\"/>\n";
      text(x + 4);
      break;
    case vyres::kItemCheckBox:
    case vyres::kItemRadio:
      if (place.kind == vyres::kItemCheckBox) {
        svg << "<rect x=\"" << x << "\" y=\"" << y + 4 << "\" width=\"12\" height=\"12\" fill=\"#fff\" stroke=\""
            << ink << "\"/>\n";
      } else {
        svg << "<circle cx=\"" << x + 6 << "\" cy=\"" << y + 10 << "\" r=\"6\" fill=\"#fff\" stroke=\"" << ink
            << "\"/>\n";
      }
      // The mark is centred at x + 6, y + 10, the middle of both the box and the circle, so one
      // shape serves both kinds.
      if (drawn.value)
        svg << "<rect x=\"" << x + 3 << "\" y=\"" << y + 7 << "\" width=\"6\" height=\"6\" fill=\"" << ink << "\"/>\n";
      text(x + 16);
      break;
    case vyres::kItemSeparator:
      svg << "<line x1=\"" << x << "\" y1=\"" << y << "\" x2=\"" << x + w << "\" y2=\"" << y << "\" stroke=\"#999\"/>\n";
      break;
    case vyres::kItemUser:
    case vyres::kItemIcon:
    case vyres::kItemPicture:
    case vyres::kItemButton:
      svg << "<rect x=\"" << x << "\" y=\"" << y << "\" width=\"" << w << "\" height=\"" << h
          << "\" fill=\"#eee\" stroke=\"" << ink << "\"/>\n";
      if (!drawn.text.empty()) text(x + 2);
      break;
    default:
      text(x);
      break;
  }
  svg << "</g>\n";
}

}  // namespace

std::vector<DrawnItem> DrawDialog(HostDialog dialog) {
  std::vector<DrawnItem> out;
  const DialogLayout* layout = LayoutOfDialog(dialog);
  if (!layout) return out;
  for (const DialogItemPlace& place : layout->items) {
    const DialogItemModel* model = DialogItem(dialog, place.item);
    // An item without a model, a hidden one and one of zero width leave no entry, so the result
    // can be shorter than the layout.
    if (!model || model->state == ITEMSTATE_HIDDEN || place.width == 0) continue;
    DrawnItem drawn;
    drawn.item = place.item;
    drawn.kind = place.kind;
    drawn.enabled = model->state == ITEMSTATE_ENABLED;
    drawn.text = ShownText(place.kind, *model);
    drawn.value = model->value;
    out.push_back(drawn);
  }
  return out;
}

std::string DialogSvg(HostDialog dialog) {
  const DialogLayout* layout = LayoutOfDialog(dialog);
  if (!layout) return "";
  std::ostringstream svg;
  int width = layout->width * kScale, height = layout->height * kScale;
  // The extra 24 pixels are the title strip; the group below is moved down by as much, so items
  // keep their layout coordinates.
  svg << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << width << "\" height=\"" << height + 24
      << "\" font-family=\"sans-serif\">\n";
  svg << "<rect width=\"" << width << "\" height=\"" << height + 24 << "\" fill=\"#f0f0f0\" stroke=\"#666\"/>\n";
  svg << "<text x=\"6\" y=\"17\" font-size=\"14\" font-weight=\"bold\">" << XmlText(DialogTitle(dialog)) << "</text>\n";
  svg << "<g transform=\"translate(0,24)\">\n";
  std::vector<DrawnItem> drawn = DrawDialog(dialog);
  size_t next = 0;
  for (const DialogItemPlace& place : layout->items) {
    // The drawn items are the layout's items with some left out, so one cursor is enough: with 1,
    // 2, 3 in the layout and 2 hidden, the cursor waits on 3 while place 2 passes.
    if (next < drawn.size() && drawn[next].item == place.item) DrawItem(svg, place, drawn[next++]);
  }
  svg << "</g>\n</svg>\n";
  return svg.str();
}

bool WriteDialogSvg(HostDialog dialog, const std::string& path) {
  std::string svg = DialogSvg(dialog);
  // Returns before the file is opened, so a dialog that is not up does not empty an existing
  // picture.
  if (svg.empty()) return false;
  std::ofstream out(path, std::ios::binary);
  out << svg;
  return (bool)out;
}

}  // namespace vyhost
