// Long seeded runs of user actions on the headless picker, each action held
// against a model. The model keeps the six channels itself, moves them by its
// own reading of the scroll actions and of the acceptance rule, and works out
// which texts and colours the refresh cycle must write and how deeply the
// refreshes must nest. A mismatch is reported with the seed and the shortest
// list of actions, replayed on a fresh form, that still shows it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "colour/headless_view.h"
#include "tests/support/expected_notation.h"
#include "tests/support/follows_scroll_bars.h"

namespace colour {
namespace {

// Channels in the order RotV, GruenV, BlauV, RotH, GruenH, BlauH; the first
// three form the foreground group, the others the background group. Edits 0..5
// are the channels' decimal edits, 6..9 the notation edits.
constexpr int kChannels = 6;
constexpr int kEdits = 10;
constexpr std::int32_t kStartChannels[kChannels] = {0, 0, 0, 255, 255, 255};

const char* const kBarNames[kChannels] = {"sbRotV", "sbGruenV", "sbBlauV",
                                          "sbRotH", "sbGruenH", "sbBlauH"};
const char* const kEditNames[kEdits] = {
    "txtRotV",        "txtGruenV",         "txtBlauV",       "txtRotH",
    "txtGruenH",      "txtBlauH",          "txtVordergrund", "txtVordergrundHex",
    "txtHintergrund", "txtHintergrundHex"};
const char* const kSwatchNames[kChannels] = {"pnlRotV", "pnlGruenV", "pnlBlauV",
                                             "pnlRotH", "pnlGruenH", "pnlBlauH"};
const char* const kWholeNames[2] = {"pnlVordergrund", "pnlHintergrund"};
// Where each group's colour goes on from its whole-colour swatch.
const char* const kPreviewNames[2] = {"lblVordergrund", "pnlErgebnis"};

int GroupOfEdit(int edit) { return edit < kChannels ? edit / 3 : (edit - kChannels) / 2; }
int RgbEdit(int group) { return kChannels + 2 * group; }
int HexEdit(int group) { return kChannels + 2 * group + 1; }

HeadlessScrollBar& BarOf(HeadlessQuelbrin& f, int channel) {
  HeadlessScrollBar* const bars[kChannels] = {&f.vordergrund.sbRot, &f.vordergrund.sbGruen, &f.vordergrund.sbBlau,
                                              &f.hintergrund.sbRot, &f.hintergrund.sbGruen, &f.hintergrund.sbBlau};
  return *bars[channel];
}

HeadlessEdit& EditOf(HeadlessQuelbrin& f, int edit) {
  HeadlessEdit* const edits[kEdits] = {
      &f.vordergrund.txtRot,        &f.vordergrund.txtGruen,         &f.vordergrund.txtBlau,      &f.hintergrund.txtRot,
      &f.hintergrund.txtGruen,      &f.hintergrund.txtBlau,          &f.vordergrund.txt, &f.vordergrund.txtHex,
      &f.hintergrund.txt, &f.hintergrund.txtHex};
  return *edits[edit];
}

// A text as a C string literal, so that blanks, tabs and stray bytes show.
std::string Quoted(const std::string& text) {
  std::string out = "\"";
  bool afterHexEscape = false;
  for (const unsigned char c : text) {
    // A hex escape would swallow a hex digit that follows it: split the literal.
    if (afterHexEscape && std::isxdigit(c)) out += "\" \"";
    afterHexEscape = false;
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\t') {
      out += "\\t";
    } else if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
      out += buffer;
      afterHexEscape = true;
    }
  }
  return out + "\"";
}

// One user action. Typing key by key is a run of these, one per key.
struct Action {
  enum class Kind { Scroll, Insert, ReplaceAll, Backspace };
  Kind kind = Kind::Scroll;
  int target = 0;             // a channel for Scroll, an edit otherwise
  int code = 0;               // Scroll: the platform code
  std::int32_t track = 0;     // Scroll: the thumb's tracked position
  std::size_t caret = 0;      // Insert: where the caret stands, clamped to the text
  std::string text;           // Insert and ReplaceAll: what is typed or pasted
};

// The text the user leaves in an edit that held `current`.
std::string EditedText(const std::string& current, const Action& a) {
  switch (a.kind) {
    case Action::Kind::Insert: {
      std::string out = current;
      out.insert(std::min(a.caret, out.size()), a.text);
      return out;
    }
    case Action::Kind::ReplaceAll: return a.text;
    case Action::Kind::Backspace:
      return current.empty() ? current : current.substr(0, current.size() - 1);
    case Action::Kind::Scroll: break;
  }
  return current;
}

std::string Describe(const Action& a) {
  switch (a.kind) {
    case Action::Kind::Scroll:
      return std::string(kBarNames[a.target]) + ".Scroll(" + std::to_string(a.code) + ", " +
             std::to_string(a.track) + ")";
    case Action::Kind::Insert:
      return std::string(kEditNames[a.target]) + ": insert " + Quoted(a.text) + " at " +
             (a.caret == std::string::npos ? std::string("the end")
                                           : "caret " + std::to_string(a.caret));
    case Action::Kind::ReplaceAll:
      return std::string(kEditNames[a.target]) + ": select all, " +
             (a.text.empty() ? std::string("delete") : "insert " + Quoted(a.text));
    case Action::Kind::Backspace:
      return std::string(kEditNames[a.target]) + ": backspace at the end";
  }
  return {};
}

// Where a scroll action leaves a bar with range 0..255 and both steps 1.
std::int32_t Scrolled(int code, std::int32_t position, std::int32_t track) {
  std::int64_t target = position;
  switch (code) {
    case 0: case 2: target = std::int64_t{position} - 1; break;
    case 1: case 3: target = std::int64_t{position} + 1; break;
    case 4: case 5: target = track; break;
    case 6: target = 0; break;
    case 7: target = 255; break;
    default: break;
  }
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(target, 0, 255));
}

struct Write {
  std::string control;
  std::string value;
  bool operator==(const Write&) const = default;
};

std::string Describe(const std::vector<Write>& writes) {
  std::string out = "{";
  for (const Write& w : writes) out += " " + w.control + "=" + Quoted(w.value);
  return out + " }";
}

// The ways an action can end, as the model sees them; the runs must meet
// every one of them.
enum class Outcome {
  ScrollMoved,
  ScrollStayed,
  TypedNotationMoved,     // the decimal notation of a new value
  TypedOtherFormMoved,    // leading zeros, sign, blanks or "$": moved, then rewritten
  TypedOtherFormSame,     // another form of the value the channel has: rewritten
  TypedRefused,
  NotationEditRestored,
  TextUnchanged,
  kCount,
};
const char* const kOutcomeNames[] = {
    "scroll moved a channel",        "scroll left the position",
    "typed decimal moved a channel", "typed other form moved a channel",
    "typed other form of the value", "typed text refused",
    "notation edit restored",        "text left as it was",
};
static_assert(std::size(kOutcomeNames) == static_cast<std::size_t>(Outcome::kCount));

// What one action must do.
struct Effect {
  std::vector<Write> texts;
  std::vector<Write> colours;
  // Each text write nests a refresh inside the one that made it, and the
  // innermost finds everything in place: one deeper than there are writes.
  int Depth() const { return texts.empty() ? 0 : static_cast<int>(texts.size()) + 1; }
  Outcome outcome = Outcome::TextUnchanged;
};

class Model {
 public:
  Model() { std::copy(std::begin(kStartChannels), std::end(kStartChannels), channels.begin()); }

  // What the user leaves in the edit that `a` acts on.
  std::string Typed(const Action& a) const { return EditedText(Text(a.target), a); }

  Effect Step(const Action& a) {
    Effect e;
    if (a.kind == Action::Kind::Scroll) {
      const std::int32_t v = Scrolled(a.code, channels[a.target], a.track);
      if (v == channels[a.target]) {
        e.outcome = Outcome::ScrollStayed;
      } else {
        Move(a.target, v, std::nullopt, e);
        e.outcome = Outcome::ScrollMoved;
      }
      return e;
    }
    const std::string typed = Typed(a);
    if (typed == Text(a.target)) return e;  // no change event at all
    if (a.target >= kChannels) {
      e.texts.push_back({kEditNames[a.target], Text(a.target)});
      e.outcome = Outcome::NotationEditRestored;
      return e;
    }
    const std::optional<std::int32_t> v = expected::ChannelOf(typed);
    if (v && *v != channels[a.target]) {
      Move(a.target, *v, typed, e);
      e.outcome = typed == expected::Decimal(*v) ? Outcome::TypedNotationMoved
                                                : Outcome::TypedOtherFormMoved;
    } else {
      // Refused, or the same value in another form: the edit alone is written back.
      e.texts.push_back({kEditNames[a.target], Text(a.target)});
      e.outcome = v ? Outcome::TypedOtherFormSame : Outcome::TypedRefused;
    }
    return e;
  }

  // The derivation of every edit's text from the channels.
  std::string Text(int edit) const { return DerivedText(channels, edit); }

  static std::string DerivedText(const std::array<std::int32_t, kChannels>& c, int edit) {
    if (edit < kChannels) return expected::Decimal(c[edit]);
    const int g = 3 * GroupOfEdit(edit);
    return (edit - kChannels) % 2 == 0 ? expected::Rgb(c[g], c[g + 1], c[g + 2])
                                       : expected::Hex(c[g], c[g + 1], c[g + 2]);
  }

  std::array<std::int32_t, kChannels> channels{};

 private:
  // Channel `ch` becomes v. Its decimal text is written unless the user
  // already left exactly that text in the edit; the group's rgb and hex texts
  // always change with it.
  void Move(int ch, std::int32_t v, const std::optional<std::string>& typed, Effect& e) {
    channels[ch] = v;
    const int group = ch / 3;
    const int g = 3 * group;
    if (typed != expected::Decimal(v)) e.texts.push_back({kEditNames[ch], Text(ch)});
    e.texts.push_back({kEditNames[RgbEdit(group)], Text(RgbEdit(group))});
    e.texts.push_back({kEditNames[HexEdit(group)], Text(HexEdit(group))});

    const std::int32_t r = ch == g ? v : 0, gr = ch == g + 1 ? v : 0, b = ch == g + 2 ? v : 0;
    const Color whole = expected::ColourWord(channels[g], channels[g + 1], channels[g + 2]);
    e.colours.push_back({kSwatchNames[ch], expected::ColourName(expected::ColourWord(r, gr, b))});
    e.colours.push_back({kWholeNames[group], expected::ColourName(whole)});
    e.colours.push_back({kPreviewNames[group], expected::ColourName(whole)});
  }
};

// Records the text and colour writes that really change something, and the
// nesting of refreshes: a refresh starts with the call that sets pnlRotV and
// ends when the call that sets txtHintergrundHex has returned.
class Recorder : public HeadlessProbe {
 public:
  void SetterCalled(const std::string& control, const std::string& value, bool changes) override {
    if (control == "pnlRotV") maxDepth = std::max(maxDepth, ++depth);
    if (!changes) return;
    if (control.rfind("txt", 0) == 0) texts.push_back({control, value});
    if (control.rfind("pnl", 0) == 0 || control.rfind("lbl", 0) == 0)
      colours.push_back({control, value});
  }
  void SetterReturned(const std::string& control) override {
    if (control == "txtHintergrundHex") --depth;
  }

  int depth = 0;
  int maxDepth = 0;
  std::vector<Write> texts;
  std::vector<Write> colours;
};

struct Failure {
  std::size_t index;  // of the action after which the check failed
  std::string check;  // which check, so that shrinking keeps to the same fault
  std::string detail;
};

std::optional<Failure> CheckPositions(HeadlessQuelbrin& f, const Model& m) {
  for (int ch = 0; ch < kChannels; ++ch) {
    const std::int32_t pos = BarOf(f, ch).Position();
    if (pos != m.channels[ch])
      return Failure{0, std::string(kBarNames[ch]) + " position",
                     std::to_string(pos) + ", the model has " + std::to_string(m.channels[ch])};
  }
  return std::nullopt;
}

// Every text and colour on the form is derived from its six positions.
std::optional<Failure> CheckDerived(HeadlessQuelbrin& f) {
  const std::vector<std::string> problems = support::NotFollowingTheScrollBars(
      f.Controls(), [](const Control& c) { return dynamic_cast<const HeadlessControl&>(c).Name(); });
  if (problems.empty()) return std::nullopt;
  return Failure{0, "derived values", problems.front()};
}

std::optional<Failure> CheckWrites(const Recorder& r, const Effect& e) {
  if (r.texts != e.texts)
    return Failure{0, "texts written",
                   Describe(r.texts) + ", the model expects " + Describe(e.texts)};
  if (r.colours != e.colours)
    return Failure{0, "colours written",
                   Describe(r.colours) + ", the model expects " + Describe(e.colours)};
  if (r.depth != 0)
    return Failure{0, "refresh nesting", "did not unwind: " + std::to_string(r.depth) + " open"};
  if (r.maxDepth > 4 || r.maxDepth != e.Depth())
    return Failure{0, "refresh nesting",
                   std::to_string(r.maxDepth) + " deep, the model expects " +
                       std::to_string(e.Depth()) + " (and never more than 4)"};
  return std::nullopt;
}

// A further condition to fail on; lets the shrinking be tested on a fault of
// our own choosing.
using ExtraCheck = std::function<std::optional<std::string>(HeadlessQuelbrin&)>;

struct Replayed {
  std::optional<Failure> failure;
  std::array<int, static_cast<int>(Outcome::kCount)> outcomes{};
  std::vector<std::string> log;  // filled only when asked for
};

// Plays the actions on a fresh form, checking after each one; stops at the
// first failure.
Replayed Replay(const std::vector<Action>& actions, bool keepLog = false,
                const ExtraCheck& extra = nullptr) {
  Replayed run;
  HeadlessQuelbrin form;
  form.Create();
  Model model;
  for (std::size_t i = 0; i < actions.size(); ++i) {
    const Action& a = actions[i];
    Recorder recorder;
    form.SetProbe(&recorder);
    if (a.kind == Action::Kind::Scroll) {
      if (keepLog) run.log.push_back(Describe(a));
      BarOf(form, a.target).Scroll(a.code, a.track);
    } else {
      const std::string typed = model.Typed(a);
      if (keepLog) run.log.push_back(Describe(a) + "  -> UserEdit(" + Quoted(typed) + ")");
      EditOf(form, a.target).UserEdit(typed);
    }
    form.SetProbe(nullptr);

    const Effect expected = model.Step(a);
    ++run.outcomes[static_cast<int>(expected.outcome)];
    std::optional<Failure> failure = CheckPositions(form, model);
    if (!failure) failure = CheckWrites(recorder, expected);
    if (!failure) failure = CheckDerived(form);
    if (!failure && extra) {
      if (auto detail = extra(form)) failure = Failure{0, "extra check", *detail};
    }
    if (failure) {
      failure->index = i;
      run.failure = failure;
      return run;
    }
  }
  return run;
}

// Deletes actions one at a time, keeping each deletion after which a replay
// from a fresh form still fails the same check, until no single deletion does.
std::vector<Action> Shrink(std::vector<Action> actions, const std::string& check,
                           const ExtraCheck& extra = nullptr) {
  if (const auto f = Replay(actions, false, extra).failure) actions.resize(f->index + 1);
  bool shrunk = true;
  while (shrunk) {
    shrunk = false;
    for (std::size_t i = 0; i < actions.size();) {
      std::vector<Action> candidate = actions;
      candidate.erase(candidate.begin() + static_cast<std::ptrdiff_t>(i));
      const auto f = Replay(candidate, false, extra).failure;
      if (f && f->check == check) {
        candidate.resize(f->index + 1);
        actions = std::move(candidate);
        shrunk = true;
      } else {
        ++i;
      }
    }
  }
  return actions;
}

std::string Report(std::uint32_t seed, const std::vector<Action>& actions,
                   const ExtraCheck& extra = nullptr) {
  const Replayed run = Replay(actions, true, extra);
  std::string out = "seed " + std::to_string(seed) + ", shortest failing list of " +
                    std::to_string(actions.size()) + " actions on a freshly created form:\n";
  for (std::size_t i = 0; i < run.log.size(); ++i)
    out += "  " + std::to_string(i + 1) + ". " + run.log[i] + "\n";
  if (run.failure) out += "fails on " + run.failure->check + ": " + run.failure->detail + "\n";
  return out;
}

// Makes seeded action lists. Draws straight from the engine, so a seed gives
// the same list with any standard library.
class Generator {
 public:
  explicit Generator(std::uint32_t seed) : rng_(seed) {}

  std::vector<Action> Actions(std::size_t count) {
    std::vector<Action> out;
    while (out.size() < count) Gesture(out);
    return out;
  }

 private:
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(rng_() % n); }
  bool Percent(std::uint32_t p) { return Below(100) < p; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    return items[Below(N)];
  }

  int Channel() { return static_cast<int>(Below(kChannels)); }
  // Mostly the decimal edits, where typing matters.
  int AnyEdit() { return Percent(80) ? Channel() : kChannels + static_cast<int>(Below(4)); }

  int Code() {
    static const int kOutOfRange[] = {-1, -2, 9, 10, 100, INT_MIN, INT_MAX};
    return Percent(85) ? static_cast<int>(Below(9)) : Pick(kOutOfRange);
  }

  std::int32_t Track() {
    static const std::int32_t kExtremes[] = {INT_MIN, INT_MIN + 1, -1, 256, 65535, INT_MAX};
    if (Percent(60)) return static_cast<std::int32_t>(Below(256));
    if (Percent(60)) return static_cast<std::int32_t>(Below(900)) - 300;
    return Pick(kExtremes);
  }

  std::string Zeros() { return std::string(Below(4), '0'); }
  std::string Blanks() { return std::string(1 + Below(3), ' '); }

  std::string HexDigits(std::uint32_t value) {
    static const char kUpper[] = "0123456789ABCDEF";
    static const char kLower[] = "0123456789abcdef";
    std::string digits;
    do {
      digits.insert(digits.begin(), (Percent(50) ? kUpper : kLower)[value % 16]);
      value /= 16;
    } while (value != 0);
    return Zeros() + digits;
  }

  std::string Number() {
    switch (Below(4)) {
      case 0: return std::to_string(Below(256));
      case 1: return Zeros() + std::to_string(Below(300));
      case 2: return std::string(1, "+-"[Below(2)]) + Zeros() + std::to_string(Below(300));
      default: return "$" + HexDigits(Below(0x140));
    }
  }

  std::string Text() {
    static const char* const kOverflow[] = {
        "4294967551", "4294967296", "2147483648", "-2147483648", "-4294967041",
        "$1000000FF", "$FFFFFFFF",  "$100000000", "18446744073709551871",
        "99999999999999999999999999", "000000000000000000255", "$0000000000000000ff"};
    static const char* const kOddForms[] = {
        "",     " ",    "-",    "+",     "$",    "--5",  "+-5",  "+$FF",        "-$1",
        "$-1",  "0x1F", "1e2",  "25.0",  "12a",  "$G",   "$ FF", "+ 5",         "2 55",
        "\t7",  "7\t",  "7\n",  "-0",    "-00",  "+0",   "$0",   "rgb(1,2,3);", "#010203;"};
    // No-break space, fullwidth and Arabic-Indic seven, an accented letter,
    // stray bytes and NUL.
    static const std::string kForeign[] = {"\xC2\xA0", "\xEF\xBC\x97", "\xD9\xA7", "\xC3\xA9",
                                           "\xFF",     "\x80",         std::string(1, '\0')};
    switch (Below(12)) {
      case 0: case 1: case 2: return std::to_string(Below(256));
      case 3: return std::to_string(256 + Below(800));
      case 4: case 5: return Number();
      case 6: return Blanks() + Number();
      case 7: return Pick(kOverflow);
      case 8: return Pick(kOddForms);
      case 9: {
        // A stray character before, inside or after an accepted form.
        const std::string n = Number();
        const std::string odd = Percent(50) ? Pick(kForeign) : std::string(1, "\t \n."[Below(4)]);
        const std::size_t at = Below(static_cast<std::uint32_t>(n.size()) + 1);
        return n.substr(0, at) + odd + n.substr(at);
      }
      case 10: {
        static const char kBytes[] = " \t+-$0123456789aAfFgGx.e\xA0\xFF\x80";
        std::string out;
        for (std::uint32_t n = Below(7); n > 0; --n) out += kBytes[Below(sizeof kBytes - 1)];
        if (Percent(10)) out += '\0';
        return out;
      }
      default: return Number() + " ";
    }
  }

  // Keys as typed: a multi-byte character is one key.
  static std::vector<std::string> Keys(const std::string& text) {
    std::vector<std::string> keys;
    for (const char c : text) {
      if ((static_cast<unsigned char>(c) & 0xC0) == 0x80 && !keys.empty()) {
        keys.back() += c;
      } else {
        keys.emplace_back(1, c);
      }
    }
    return keys;
  }

  void Gesture(std::vector<Action>& out) {
    const std::uint32_t kind = Below(100);
    if (kind < 30) {
      out.push_back({Action::Kind::Scroll, Channel(), Code(), Track(), 0, {}});
    } else if (kind < 40) {
      // A drag: tracked positions, the release where it was last tracked,
      // then the end of the scroll.
      const int ch = Channel();
      std::int32_t last = 0;
      for (std::uint32_t n = 1 + Below(6); n > 0; --n) {
        last = Track();
        out.push_back({Action::Kind::Scroll, ch, 5, last, 0, {}});
      }
      out.push_back({Action::Kind::Scroll, ch, 4, last, 0, {}});
      out.push_back({Action::Kind::Scroll, ch, 8, 0, 0, {}});
    } else if (kind < 75) {
      // Typed key by key: over the whole text selected (as after Tab), or
      // with the caret at the end, at the start or inside.
      const int edit = AnyEdit();
      const std::uint32_t where = Below(4);
      const bool overSelection = where == 0;
      const bool atEnd = where == 1;
      const std::size_t start = where == 2 ? 0 : Below(4);
      const std::vector<std::string> keys = Keys(Text());
      for (std::size_t i = 0; i < keys.size(); ++i) {
        if (overSelection && i == 0) {
          out.push_back({Action::Kind::ReplaceAll, edit, 0, 0, 0, keys[i]});
        } else if (overSelection || atEnd) {
          out.push_back({Action::Kind::Insert, edit, 0, 0, std::string::npos, keys[i]});
        } else {
          out.push_back({Action::Kind::Insert, edit, 0, 0, start + i, keys[i]});
        }
      }
    } else if (kind < 88) {
      // Pasted whole, over everything or at the caret.
      const int edit = AnyEdit();
      if (Percent(60)) {
        out.push_back({Action::Kind::ReplaceAll, edit, 0, 0, 0, Text()});
      } else {
        const std::size_t at = Percent(50) ? std::string::npos : Below(5);
        out.push_back({Action::Kind::Insert, edit, 0, 0, at, Text()});
      }
    } else if (kind < 95) {
      out.push_back({Action::Kind::Backspace, AnyEdit(), 0, 0, 0, {}});
    } else {
      out.push_back({Action::Kind::ReplaceAll, AnyEdit(), 0, 0, 0, {}});
    }
  }

  std::mt19937 rng_;
};

constexpr std::uint32_t kSequences = 200;
constexpr std::size_t kActionsPerSequence = 600;

// QUELBRINER_MODEL_SEED replays a single seed, as printed by a failure.
std::vector<std::uint32_t> Seeds() {
  if (const char* one = std::getenv("QUELBRINER_MODEL_SEED"))
    return {static_cast<std::uint32_t>(std::strtoul(one, nullptr, 10))};
  std::vector<std::uint32_t> seeds;
  for (std::uint32_t s = 1; s <= kSequences; ++s) seeds.push_back(s);
  return seeds;
}

TEST(PickerModel, EveryActionKeepsTheFormDerivedAndWritesOnlyWhatItChanged) {
  std::array<int, static_cast<int>(Outcome::kCount)> outcomes{};
  std::size_t total = 0;
  for (const std::uint32_t seed : Seeds()) {
    const std::vector<Action> actions = Generator(seed).Actions(kActionsPerSequence);
    const Replayed run = Replay(actions);
    if (run.failure) {
      ADD_FAILURE() << Report(seed, Shrink(actions, run.failure->check));
      return;
    }
    total += actions.size();
    for (std::size_t i = 0; i < outcomes.size(); ++i) outcomes[i] += run.outcomes[i];
  }
  RecordProperty("actions", static_cast<int>(total));

  // The runs reached every way an action can end.
  if (Seeds().size() == kSequences) {
    EXPECT_GE(total, 100000u);
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      SCOPED_TRACE(kOutcomeNames[i]);
      EXPECT_GT(outcomes[i], 0);
    }
  }
}

// Shrinking, tried on a fault of our own: the background red below 128 while
// the foreground blue is above 128. What is left still fails, and fails no
// more without any one of its actions.
TEST(PickerModel, ShrinkingLeavesOnlyTheActionsAFailureNeeds) {
  const ExtraCheck fault = [](HeadlessQuelbrin& f) -> std::optional<std::string> {
    if (f.hintergrund.sbRot.Position() < 128 && f.vordergrund.sbBlau.Position() > 128)
      return "sbRotH " + std::to_string(f.hintergrund.sbRot.Position()) + ", sbBlauV " +
             std::to_string(f.vordergrund.sbBlau.Position());
    return std::nullopt;
  };
  int shrunkRuns = 0;
  for (std::uint32_t seed = 1; seed <= 5; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const std::vector<Action> actions = Generator(seed).Actions(kActionsPerSequence);
    const Replayed run = Replay(actions, false, fault);
    if (!run.failure) continue;
    ++shrunkRuns;
    ASSERT_EQ(run.failure->check, "extra check");

    const std::vector<Action> shrunk = Shrink(actions, "extra check", fault);
    EXPECT_LE(shrunk.size(), run.failure->index + 1);
    const auto again = Replay(shrunk, false, fault).failure;
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(again->check, "extra check");
    EXPECT_EQ(again->index + 1, shrunk.size());
    for (std::size_t i = 0; i < shrunk.size(); ++i) {
      std::vector<Action> fewer = shrunk;
      fewer.erase(fewer.begin() + static_cast<std::ptrdiff_t>(i));
      EXPECT_FALSE(Replay(fewer, false, fault).failure.has_value())
          << "still fails without action " << i + 1 << "\n"
          << Report(seed, shrunk, fault);
    }
  }
  EXPECT_GT(shrunkRuns, 0);
}

}  // namespace
}  // namespace colour
