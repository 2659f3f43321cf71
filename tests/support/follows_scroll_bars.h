#pragma once

// The check that every derived colour and text follows the six scroll bars,
// with the tests' own notations, over any implementation of the controls:
// the headless window or the Qt one.

#include <functional>
#include <string>
#include <vector>

#include "colour/picker.h"
#include "tests/support/expected_notation.h"

namespace support {

// What a failure calls a control.
using NameOf = std::function<std::string(const colour::Control&)>;

// One line for each colour or text that is not what the scroll bars give;
// none when everything follows them.
inline std::vector<std::string> NotFollowingTheScrollBars(const colour::PickerControls& c,
                                                          const NameOf& nameOf) {
  std::vector<std::string> problems;
  const auto colour = [&](const colour::Control& control, const char* what,
                          colour::Color seen, colour::Color want) {
    if (seen != want)
      problems.push_back(nameOf(control) + " " + what + " " + expected::ColourName(seen) +
                         ", want " + expected::ColourName(want));
  };
  const auto text = [&](const colour::Edit& edit, const std::string& want) {
    if (edit.Text() != want)
      problems.push_back(nameOf(edit) + " text \"" + edit.Text() + "\", want \"" + want + "\"");
  };
  colour::Color whole[2] = {};
  int i = 0;
  for (const colour::ColourGroup* g : {&c.vordergrund, &c.hintergrund}) {
    const int r = g->rot.sb.Position(), gr = g->gruen.sb.Position(), b = g->blau.sb.Position();
    whole[i++] = expected::ColourWord(r, gr, b);
    colour(g->rot.pnl, "colour", g->rot.pnl.GetColor(), expected::ColourWord(r, 0, 0));
    colour(g->gruen.pnl, "colour", g->gruen.pnl.GetColor(), expected::ColourWord(0, gr, 0));
    colour(g->blau.pnl, "colour", g->blau.pnl.GetColor(), expected::ColourWord(0, 0, b));
    colour(g->pnl, "colour", g->pnl.GetColor(), expected::ColourWord(r, gr, b));
    text(g->rot.txt, expected::Decimal(r));
    text(g->gruen.txt, expected::Decimal(gr));
    text(g->blau.txt, expected::Decimal(b));
    text(g->txt, expected::Rgb(r, gr, b));
    text(g->txtHex, expected::Hex(r, gr, b));
  }
  colour(c.pnlErgebnis, "colour", c.pnlErgebnis.GetColor(), whole[1]);
  colour(c.lblVordergrund, "font colour", c.lblVordergrund.FontColor(), whole[0]);
  colour(c.lblVordergrund, "background", c.lblVordergrund.GetColor(), whole[1]);
  return problems;
}

}  // namespace support
