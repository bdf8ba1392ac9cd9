#include "display/ReadoutPlanner.h"

#include <algorithm>
#include <utility>

namespace painted {

namespace {

int Bottom(const QRect& r) { return r.top() + r.height(); }

}  // namespace

// A number and its unit ("2400.0000 MHz") without the zeros that end its
// fraction ("2400 MHz"): the same value, shorter.
std::string WithoutTrailingZeros(const std::string& text) {
  const size_t start = std::min(text.find_first_not_of(' '), text.size());
  const size_t end = std::min(text.find(' ', start), text.size()), dot = text.find('.', start);
  if (dot == std::string::npos || dot > end) return text;
  size_t cut = end;
  while (cut > dot + 1 && text[cut - 1] == '0') --cut;
  if (cut == dot + 1) --cut;
  return text.substr(0, cut) + text.substr(end);
}


TReadoutRank RankOf(TReadoutTier tier, int trace, TReadoutLineKind kind, int line) {
  // The active marker is one line of the channel; the others rank by the
  // trace and their place in its box.
  if (kind == TReadoutLineKind::ActiveMarker) return {TReadoutTier::ChannelActiveTrace, 0, kind, 0};
  return {tier, tier == TReadoutTier::OtherTrace ? trace : 0, kind, line};
}

TReadoutRank TReadout::First() const {
  TReadoutRank first{TReadoutTier::OtherTrace, 1 << 30, TReadoutLineKind::Result, 1 << 30};
  for (const TReadoutLine& l : Lines) first = std::min(first, l.Rank);
  return first;
}

std::string LeftOutText(int n, TLeftOutForm form) {
  if (form == TLeftOutForm::Sign) return "+";
  return "+" + std::to_string(n) + (form == TLeftOutForm::Words ? " more" : "");
}

QSize ReadoutSize(const TReadout& r, int lineHeight) {
  int w = 0, h = 0;
  bool any = false;
  for (const TReadoutLine& l : r.Lines) {
    if (l.Rows() == 0) continue;
    w = std::max(w, l.Width());
    h += (any ? l.GapBefore : 0) + l.Rows() * lineHeight;
    any = true;
  }
  return QSize(w, h);
}

void SortByRank(std::vector<TReadout>& boxes) {
  std::stable_sort(boxes.begin(), boxes.end(), [](const TReadout& a, const TReadout& b) { return a.First() < b.First(); });
}

void FitReadoutForms(std::vector<TReadoutLine>& lines, const std::vector<TReadoutBrief>& briefs, int width,
                     bool valuesOnly, int lineHeight, const std::function<int(const std::string&)>& textWidth) {
  using TFormFit = TReadoutLine::TFormFit;
  const int blank = textWidth(" ");
  const size_t value = valuesOnly ? 0 : 1;
  auto fit = [&](const TReadoutLine& line, const std::vector<TPaintedField>& fields, int rows) {
    std::vector<painted::TLineField> measured;
    for (const TPaintedField& f : fields) measured.push_back({textWidth(f.Text), f.Rank, f.Glued, f.Anchor, f.Block});
    const size_t first = line.M ? value : 0;
    painted::TFittedLine under = painted::FitLine(measured, {width - line.LeadWidth, blank, rows});
    for (painted::TFieldSpot& spot : under.Spots) spot.X += line.LeadWidth;
    if (line.LeadWidth <= blank || under.Shown(first) || first >= fields.size()) return under;
    // The lead as a field of the first row, the first field glued to it.
    measured.front().Glued = true;
    measured.insert(measured.begin(), painted::TLineField{line.LeadWidth - blank, measured.front().Rank});
    painted::TFittedLine hung = painted::FitLine(measured, {width, blank, rows});
    if (!hung.Shown(first + 1)) return under;
    hung.Spots.erase(hung.Spots.begin());
    return hung;
  };
  // The form's width and the pixels its ground covers: each row from the
  // box's left to the end of the row's last text.
  auto measure = [&](const TReadoutLine& line, TFormFit& form) {
    const painted::TFittedLine& f = form.Fit;
    form.Width = line.LeadWidth;
    std::vector<long long> ends(static_cast<size_t>(std::max(0, f.Lines)), 0);
    if (!ends.empty()) ends[0] = textWidth(line.Lead);
    for (size_t i = 0; i < form.Fields.size(); ++i)
      if (f.Shown(i)) {
        const int end = f.Spots[i].X + textWidth(form.Fields[i].Text);
        form.Width = std::max(form.Width, end);
        long long& row = ends[static_cast<size_t>(f.Spots[i].Line)];
        row = std::max<long long>(row, end);
      }
    long long n = 0;
    for (long long e : ends) n += e;
    form.Cover = n * lineHeight;
  };
  auto close = [](std::string v) {
    for (const char* sign : {" + j", " - j"}) {
      const size_t at = v.find(sign);
      if (at != std::string::npos) v.replace(at, 4, std::string(1, sign[1]) + "j");
    }
    return v;
  };
  for (size_t k = 0; k < lines.size(); ++k) {
    TReadoutLine& line = lines[k];
    TFormFit& whole = line.Forms[TReadoutLine::Whole];
    TFormFit& shortest = line.Forms[TReadoutLine::Shortest];
    TFormFit& brief = line.Forms[TReadoutLine::Short];
    whole.Fit = fit(line, whole.Fields, 64);
    measure(line, whole);
    const size_t n = briefs[k].Count;
    shortest.Fields.assign(whole.Fields.begin(), whole.Fields.begin() + static_cast<std::ptrdiff_t>(n));
    shortest.Aux.assign(whole.Aux.begin(), whole.Aux.begin() + static_cast<std::ptrdiff_t>(n));
    if (line.M && !valuesOnly) shortest.Fields.front().Text = WithoutTrailingZeros(shortest.Fields.front().Text);
    int rows = 0;
    while (rows < 2 && !shortest.Shows()) {
      shortest.Fit = fit(line, shortest.Fields, ++rows);
      if (shortest.Shows() || !line.M || value >= shortest.Fields.size()) continue;
      std::vector<TPaintedField> closer = shortest.Fields;
      closer[value].Text = close(closer[value].Text);
      const painted::TFittedLine f = fit(line, closer, rows);
      if (f.Lines > 0) {
        shortest.Fields = std::move(closer);
        shortest.Fit = f;
      }
    }
    measure(line, shortest);
    // The short form: the memory's value after them, on the rows they take.
    brief = shortest;
    if (const int memory = briefs[k].Memory; memory >= 0 && shortest.Shows()) {
      brief.Fields.push_back(whole.Fields[static_cast<size_t>(memory)]);
      brief.Aux.push_back(true);
      brief.Memory = static_cast<int>(brief.Fields.size()) - 1;
      // On their rows, else on a row of its own; else the same written
      // close, as the value is where that makes it fit.
      const size_t at = static_cast<size_t>(brief.Memory);
      brief.Fit = fit(line, brief.Fields, rows);
      for (const bool closed : {false, true}) {
        if (brief.Fit.Shown(at)) break;
        std::vector<TPaintedField> fields = brief.Fields;
        if (closed) fields[at].Text = close(fields[at].Text);
        for (const int n : {rows, rows + 1})
          if (const painted::TFittedLine f = fit(line, fields, n); f.Shown(at)) {
            brief.Fields = std::move(fields);
            brief.Fit = f;
            break;
          }
      }
      measure(line, brief);
    }
    // A line shows its longest form that shows anything, or nothing.
    line.Form = TReadoutLine::Whole;
    while (line.Form != TReadoutLine::Dropped && !line.Forms[line.Form].Shows())
      line.Form = static_cast<TReadoutLine::TForm>(line.Form + 1);
  }
}

void PlanForms(TAreaReadouts& area, long long share, int graphHeight, int lineHeight, long long most) {
  using TForm = TReadoutLine::TForm;
  std::vector<TReadoutLine*> order;
  for (TReadout& r : area.Boxes)
    for (TReadoutLine& l : r.Lines) {
      if (l.Form == TReadoutLine::Dropped) continue;
      if (l.Forms[TReadoutLine::Shortest].Shows()) l.Form = TReadoutLine::Shortest;
      order.push_back(&l);
    }
  std::stable_sort(order.begin(), order.end(), [](const TReadoutLine* a, const TReadoutLine* b) { return a->Rank < b->Rank; });
  // The first line may stand beyond the share in a form whose box leaves
  // the graph a third of its height: its stimulus and value on two rows at
  // most, and the memory's value on one more where its texts cover `most`
  // pixels at most.
  auto mayStand = [&](const TReadoutLine& l, TForm form) {
    const int rows = l.Forms[form].Fit.Lines;
    if (3 * rows * lineHeight > 2 * graphHeight) return false;
    if (form != TReadoutLine::Short) return rows <= 2;
    return rows <= std::min(3, l.Forms[TReadoutLine::Shortest].Fit.Lines + 1) && l.Forms[form].Cover <= most;
  };
  // The first line keeps its values, the memory's beside the data's
  // included: it takes its short form before any other line is looked at,
  // where the share holds it or it may stand beyond it.
  if (!order.empty()) {
    TReadoutLine& first = *order[0];
    const TReadoutLine::TFormFit& brief = first.Forms[TReadoutLine::Short];
    if (brief.Memory >= 0 && brief.Shows() && (brief.Cover <= share || mayStand(first, TReadoutLine::Short)))
      first.Form = TReadoutLine::Short;
  }
  long long used = 0;
  for (const TReadoutLine* l : order) used += l->Cover();
  for (size_t k = order.size(); k > 1 && used > share; --k) {
    used -= order[k - 1]->Cover();
    order[k - 1]->Form = TReadoutLine::Dropped;
  }
  if (!order.empty() && used > share && !mayStand(*order[0], order[0]->Form)) {
    order[0]->Form = TReadoutLine::Dropped;
    used = 0;
  }
  // Values before their details: every line that shows its memory value
  // in its short form takes it while the share holds it, the higher ranks
  // first; then the lines take their whole form.
  auto widen = [&](TReadoutLine* l, TForm form) {
    if (l->Form == TReadoutLine::Dropped || form >= l->Form || !l->Forms[form].Shows()) return;
    const long long more = l->Forms[form].Cover - l->Cover();
    if (used + more > share) return;
    l->Form = form;
    used += more;
  };
  for (TReadoutLine* l : order)
    if (l->Forms[TReadoutLine::Short].Memory >= 0) widen(l, TReadoutLine::Short);
  for (TReadoutLine* l : order) {
    const TForm before = l->Form;
    widen(l, TReadoutLine::Whole);
    // A line whose whole form does not fit keeps what it has, else its
    // short form where it has none yet.
    if (l->Form == before && before == TReadoutLine::Shortest) widen(l, TReadoutLine::Short);
  }
}

void PlaceBox(TChannelLayout& layout, TReadout& r, const std::function<QRect(QSize)>& want, int lineHeight,
              int apart) {
  // One try: the box of the lines in their forms, at its place or the
  // nearest free one.
  auto attempt = [&]() {
    const QSize size = ReadoutSize(r, lineHeight);
    if (size.isEmpty()) return true;
    if (size.width() > r.Room.width() || size.height() > r.Room.height()) return false;
    const QRect at = layout.TakeNearest(want(size), lineHeight, r.Room, apart);
    if (at.isEmpty()) return false;
    r.Box = at;
    r.Placed = true;
    return true;
  };
  std::vector<size_t> order(r.Lines.size());
  for (size_t j = 0; j < order.size(); ++j) order[j] = j;
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return r.Lines[a].Rank < r.Lines[b].Rank; });
  bool placed = attempt();
  // The channel's active marker keeps its values longest: its line loses
  // the memory's value beside its value only once every other line went.
  const size_t none = r.Lines.size();
  const size_t kept =
      !order.empty() && r.Lines[order[0]].Rank.Kind == TReadoutLineKind::ActiveMarker ? order[0] : none;
  // Each step to a shorter form, the later lines first (but the line
  // `skip`); then the lines go, from the last.
  auto shorten = [&](TReadoutLine::TForm from, TReadoutLine::TForm to, size_t skip) {
    for (auto k = order.rbegin(); !placed && k != order.rend(); ++k) {
      TReadoutLine& l = r.Lines[*k];
      if (*k == skip || l.Form != from || !l.Forms[to].Shows()) continue;
      l.Form = to;
      placed = attempt();
    }
  };
  auto drop = [&](size_t skip) {
    for (auto k = order.rbegin(); !placed && k != order.rend(); ++k) {
      TReadoutLine& l = r.Lines[*k];
      if (*k == skip || l.Form == TReadoutLine::Dropped) continue;
      l.Form = TReadoutLine::Dropped;
      placed = attempt();
    }
  };
  shorten(TReadoutLine::Whole, TReadoutLine::Short, none);
  shorten(TReadoutLine::Short, TReadoutLine::Shortest, kept);
  drop(kept);
  shorten(TReadoutLine::Short, TReadoutLine::Shortest, none);
  drop(none);
  if (!r.Placed) {
    for (TReadoutLine& l : r.Lines) l.Form = TReadoutLine::Dropped;
    r.Box = QRect();
  }
}

int LeftOutCount(const std::vector<TReadout>& boxes) {
  int n = 0;
  for (const TReadout& r : boxes)
    for (const TReadoutLine& l : r.Lines) {
      if (!l.M) continue;
      if (l.Form == TReadoutLine::Dropped) n += 1 + l.HasMemory();
      else n += l.HasMemory() && !l.MemoryShown();
    }
  return n;
}

bool ActiveValuesKept(const TAreaReadouts& area, const TMeasurement* channelActive) {
  for (const TReadout& r : area.Boxes)
    if (r.Trace == channelActive && !r.Placed)
      for (const TReadoutLine& l : r.Lines)
        if (l.M) return false;
  return true;
}

namespace {

// The marker values a line shows: its value, and the memory's beside it.
int ValuesShown(const TReadoutLine& l) {
  if (!l.M || l.Form == TReadoutLine::Dropped) return 0;
  return 1 + (l.HasMemory() && l.MemoryShown());
}

}  // namespace

int ShownValues(std::vector<TReadout>& boxes, int width, int height, int lineHeight, int apart, bool activeOnly) {
  if (boxes.empty() || width <= 0 || height <= 1) return 0;
  // The boxes as they come, put back once counted.
  struct TKept {
    QRect Room, Box;
    bool Placed;
  };
  std::vector<TKept> kept;
  std::vector<TReadoutLine::TForm> forms;
  for (const TReadout& r : boxes) {
    kept.push_back({r.Room, r.Box, r.Placed});
    for (const TReadoutLine& l : r.Lines) forms.push_back(l.Form);
  }
  TAreaReadouts area;
  area.Boxes.swap(boxes);
  // The graph from y = 0, each box's room as tall as it.
  QRect bounds;
  for (TReadout& r : area.Boxes) {
    r.Room = QRect(r.Room.left(), 1, r.Room.width(), height - 1);
    r.Placed = false;
    bounds |= r.Room;
  }
  PlanForms(area, static_cast<long long>(kReadoutShare * width * height), height, lineHeight,
            FirstLineMost(width, height));
  TChannelLayout layout;
  layout.Reset(bounds);
  // The boxes come by rank: the channel's active trace's first.
  const TReadout& lead = area.Boxes.front();
  const TMeasurement* active = lead.First().Tier == TReadoutTier::ChannelActiveTrace ? lead.Trace : nullptr;
  for (TReadout& r : area.Boxes) {
    if (r.Trace != active && !ActiveValuesKept(area, active)) {
      for (TReadoutLine& l : r.Lines) l.Form = TReadoutLine::Dropped;
      continue;
    }
    PlaceBox(layout, r, [&](QSize size) { return QRect(r.Room.topLeft(), size); }, lineHeight, apart);
  }
  int values = 0;
  for (const TReadout& r : area.Boxes)
    for (const TReadoutLine& l : r.Lines)
      if (!activeOnly || l.Rank.Kind == TReadoutLineKind::ActiveMarker) values += ValuesShown(l);
  boxes.swap(area.Boxes);
  size_t k = 0, f = 0;
  for (TReadout& r : boxes) {
    r.Room = kept[k].Room;
    r.Box = kept[k].Box;
    r.Placed = kept[k++].Placed;
    for (TReadoutLine& l : r.Lines) l.Form = forms[f++];
  }
  return values;
}

int ReadoutLinesWanted(std::vector<TReadout>& boxes, int width, int least, int most, int lineHeight, int apart,
                       bool activeOnly) {
  if (boxes.empty() || most <= 0 || lineHeight <= 0) return 0;
  auto shown = [&](int lines) {
    return ShownValues(boxes, width, least + lines * lineHeight, lineHeight, apart, activeOnly);
  };
  const int all = shown(most);
  // The values shown grow with the graph's height: none where the least
  // graph shows them all, else the fewest lines that do, halving the
  // lines looked at.
  if (shown(0) >= all) return 0;
  int low = 1, high = most;
  while (low < high) {
    const int mid = low + (high - low) / 2;
    if (shown(mid) >= all)
      high = mid;
    else
      low = mid + 1;
  }
  return low;
}

void PlaceLeftOut(TChannelLayout& layout, TAreaReadouts& area, const QRect& g, int lineHeight, int apart, int strip,
                  const std::function<int(const std::string&)>& textWidth) {
  area.More = QRect();
  area.LeftOut = LeftOutCount(area.Boxes);
  if (area.LeftOut == 0) return;
  int values = 0;
  for (const TReadout& r : area.Boxes)
    for (const TReadoutLine& l : r.Lines) values += l.M ? 1 + l.HasMemory() : 0;
  const int off = std::clamp(strip, 0, g.width());
  const QRect room(g.left() + off, g.top() + 1, g.width() - off, g.height() - 1);
  QPoint at = room.topLeft();
  for (const TReadout& r : area.Boxes)
    if (r.Placed) {
      at = QPoint(std::max(r.Box.left(), room.left()), Bottom(r.Box));
      break;
    }
  for (TLeftOutForm form : {TLeftOutForm::Words, TLeftOutForm::Count, TLeftOutForm::Sign}) {
    area.Form = form;
    area.More = layout.TakeNearest(QRect(at, QSize(textWidth(LeftOutText(values, form)), lineHeight)), lineHeight,
                                   room, apart);
    if (!area.More.isNull()) break;
  }
}

namespace {

// The words of a caption, the later ones going first.
std::vector<TPaintedField> CaptionWords(const std::string& caption) {
  std::vector<TPaintedField> words;
  size_t i = 0;
  while (i < caption.size()) {
    while (i < caption.size() && caption[i] == ' ') ++i;
    const size_t end = std::min(caption.find(' ', i), caption.size());
    if (end > i) words.push_back({caption.substr(i, end - i), -static_cast<int>(words.size())});
    i = end;
  }
  return words;
}

// The text without its last character (UTF-8).
void DropLastCharacter(std::string& s) {
  while (!s.empty() && (static_cast<unsigned char>(s.back()) & 0xC0) == 0x80) s.pop_back();
  if (!s.empty()) s.pop_back();
}

const char* const kEllipsis = "\xE2\x80\xA6";  // U+2026

TFittedLine FitMeasured(const std::vector<TPaintedField>& fields, const TLineRoom& room,
                        const std::function<int(const std::string&)>& textWidth) {
  std::vector<TLineField> measured;
  measured.reserve(fields.size());
  for (const TPaintedField& f : fields) measured.push_back({textWidth(f.Text), f.Rank, f.Glued, f.Anchor, f.Block});
  return FitLine(measured, room);
}

}  // namespace

std::vector<TPaintedField> TitleFields(const TTitleText& title, TTitleForm form) {
  const std::vector<TPaintedField>& whole = title.Whole;
  switch (form) {
    case TTitleForm::Whole:
      return whole;
    case TTitleForm::Short:
      if (whole.size() < 2 || title.Mnemonic.empty()) return {};
      return {whole[0], whole[1], {title.Mnemonic + kEllipsis, kTitleRank}};
    case TTitleForm::Shortest:
      if (whole.size() < 2) return {};
      return {whole[0], {whole[1].Text + kEllipsis, kTitleRank}};
    case TTitleForm::None:
      break;
  }
  return {};
}

std::vector<TTitlePlan> PlanTitles(const std::vector<TTitleText>& titles, const std::vector<int>& order, int width,
                                   int lines, const std::function<int(const std::string&)>& textWidth, int keep,
                                   int keepFirst) {
  const int gap = textWidth(" ");
  // A form on at most maxLines lines: a whole title shows what the curve
  // shows, a short one every field, or the form shows nothing.
  auto fit = [&](const std::vector<TPaintedField>& fields, TTitleForm form, int maxLines) {
    TFittedLine f = FitMeasured(fields, {width, gap, maxLines}, textWidth);
    for (size_t i = 0; i < fields.size(); ++i)
      if (!f.Shown(i) && (form != TTitleForm::Whole || fields[i].Rank == kTitleRank))
        return TFittedLine{std::vector<TFieldSpot>(fields.size()), 0};
    return f;
  };
  auto shown = [](const TFittedLine& f) {
    int n = 0;
    for (size_t i = 0; i < f.Spots.size(); ++i) n += f.Shown(i);
    return n;
  };
  std::vector<TTitlePlan> plans(titles.size());
  int spare = lines;
  for (size_t i = 0; i < titles.size(); ++i) {
    TTitlePlan& p = plans[i];
    p.Fields = titles[i].Whole;
    p.Fit = fit(p.Fields, TTitleForm::Whole, 1);
    if (p.Fit.Lines == 0) continue;
    p.Form = TTitleForm::Whole;
    p.Lines = 1;
    --spare;
  }
  bool first = true;
  for (int i : order) {
    if (i < 0 || static_cast<size_t>(i) >= plans.size()) continue;
    TTitlePlan& p = plans[static_cast<size_t>(i)];
    // The lines this title may take: beyond those the read-outs keep for
    // their values; the first title's whole form beyond those they keep
    // for the active marker's, its short forms any.
    const int free = spare - std::max(0, first ? std::min(keep, keepFirst) : keep), shortFree = first ? spare : free;
    first = false;
    if (shortFree <= 0 || (p.Form == TTitleForm::Whole && p.Fit.All())) continue;
    if (p.Form == TTitleForm::Whole) {
      // Only more lines than it was fitted to can show more of it.
      if (free <= 0) continue;
      const TFittedLine more = fit(p.Fields, TTitleForm::Whole, p.Lines + free);
      if (shown(more) <= shown(p.Fit)) continue;
      spare -= more.Lines - p.Lines;
      p.Fit = more;
      p.Lines = more.Lines;
      continue;
    }
    for (TTitleForm form : {TTitleForm::Whole, TTitleForm::Short, TTitleForm::Shortest}) {
      const int room = form == TTitleForm::Whole ? free : shortFree;
      std::vector<TPaintedField> fields = TitleFields(titles[static_cast<size_t>(i)], form);
      if (fields.empty() || room <= 0) continue;
      const TFittedLine f = fit(fields, form, room);
      if (f.Lines == 0) continue;
      p = {form, std::move(fields), f, f.Lines};
      spare -= f.Lines;
      break;
    }
  }
  return plans;
}

std::vector<TPaintedField> CaptionFields(const std::string& caption, const TLineRoom& room,
                                         const std::function<int(const std::string&)>& textWidth, TFittedLine& fit) {
  const std::vector<TPaintedField> words = CaptionWords(caption);
  fit = FitMeasured(words, room, textWidth);
  if (fit.All()) return words;
  // Fewer words, the last one shown followed by an ellipsis.
  for (size_t n = words.size() - 1; n >= 1; --n) {
    std::vector<TPaintedField> some(words.begin(), words.begin() + static_cast<std::ptrdiff_t>(n));
    some.back().Text += kEllipsis;
    fit = FitMeasured(some, room, textWidth);
    if (fit.All()) return some;
  }
  // The first word cut to what fits with the ellipsis.
  for (std::string first = words.front().Text; !first.empty();) {
    DropLastCharacter(first);
    const std::vector<TPaintedField> cut{{first + kEllipsis, 0}};
    fit = FitMeasured(cut, room, textWidth);
    if (fit.All()) return cut;
  }
  fit = {};
  return {};
}

namespace {

using TTextWidth = std::function<int(const std::string&)>;

// The stimulus line's ranks: its two ends make it wrap, and so does a
// calibration status that says the channel is no corrected measurement.
constexpr int kEnds = 10, kUncorrected = 11;

// Where the stimulus and frequency-offset lines start and how wide they
// are: two characters in from the channel's edges, or nearer them in a
// channel too narrow there for what the stimulus line must say (its ends,
// and each word of a calibration status that says the channel is no
// corrected measurement).
std::pair<int, int> StatusLinesSpan(const TStatusTexts& texts, const TStatusRoom& room, const TTextWidth& textWidth) {
  const int charWidth = room.CharWidth, right = room.Left + room.Width;
  int x0 = room.Left + 2 * charWidth + 1, x1 = right - 2 * charWidth - 1;
  int widest = 0;
  for (const std::string* text :
       {&texts.StimulusLabel1, &texts.StimulusValue1, &texts.StimulusLabel2, &texts.StimulusValue2})
    widest = std::max(widest, textWidth(*text));
  // The room a text between the ends takes: a character from either end.
  if (texts.Uncorrected)
    for (const TPaintedField& word : CaptionWords(texts.CalStatus))
      widest = std::max(widest, textWidth(word.Text) + 2 * charWidth + 1);
  if (widest > x1 - x0) {
    x0 = room.Left + 3;
    x1 = right - 3;
  }
  return {x0, x1 - x0};
}

// The stimulus line's fields, `w` pixels wide: start and stop at the two
// ends, each with its label; the middle items spread between them and go
// from the right end first. A calibration status that says the channel is
// no corrected measurement is broken between its words where it does not
// fit a line whole, on as few lines as hold it, the lines as even as they
// can be (each line's words one field).
void StimulusFields(const TStatusTexts& texts, int w, int charWidth, const TTextWidth& textWidth, TStatusPlan& st) {
  using A = TFieldAnchor;
  const bool uncorrected = texts.Uncorrected;
  auto between = [&](const std::string& text) { return textWidth(text) + 2 * charWidth + 1; };
  st.Stimulus = {{texts.StimulusLabel1, kEnds, false, A::Left}, {texts.StimulusValue1, kEnds, true, A::Left}};
  st.StimulusItems = {kStartLabel, kStartValue};
  if (uncorrected && between(texts.CalStatus) > w) {
    const std::vector<TPaintedField> words = CaptionWords(texts.CalStatus);
    auto broken = [&](int width) {
      std::vector<std::string> parts;
      for (const TPaintedField& word : words) {
        if (!parts.empty() && between(parts.back() + " " + word.Text) <= width)
          parts.back() += " " + word.Text;
        else
          parts.push_back(word.Text);
      }
      return parts;
    };
    std::vector<std::string> parts = broken(w);
    for (int narrower = w - 1; narrower > 0; --narrower) {
      std::vector<std::string> even = broken(narrower);
      if (even.size() > parts.size()) break;
      parts = std::move(even);
    }
    for (size_t i = 0; i < parts.size(); ++i) {
      st.Stimulus.push_back({parts[i], kUncorrected, i > 0, A::Spread});
      st.StimulusItems.push_back(kCalStatusItem);
    }
  } else {
    st.Stimulus.push_back({texts.CalStatus, uncorrected ? kUncorrected : 6, false, A::Spread});
    st.StimulusItems.push_back(kCalStatusItem);
  }
  const struct {
    const std::string& Text;
    int Rank, Item;
  } middle[] = {{texts.SweepType, 5, kSweepTypeItem},
                {texts.Points, 4, kPointsItem},
                {texts.Ifbw, 3, kIfbwItem},
                {texts.Power, 2, kPowerItem},
                {texts.Averaging, 1, kAveragingItem}};
  for (const auto& item : middle) {
    if (item.Item == kAveragingItem && item.Text.empty()) continue;
    st.Stimulus.push_back({item.Text, item.Rank, false, A::Spread});
    st.StimulusItems.push_back(item.Item);
  }
  st.Stimulus.push_back({texts.StimulusLabel2, kEnds, false, A::Right});
  st.Stimulus.push_back({texts.StimulusValue2, kEnds, true, A::Right});
  st.StimulusItems.push_back(kStopLabel);
  st.StimulusItems.push_back(kStopValue);
}

// The stimulus line's fields fitted to `room`: what it must say makes it
// wrap; where one end would show alone (no range), neither shows and the
// other fields take the lines.
void FitStimulus(TStatusPlan& st, const TLineRoom& room, const TTextWidth& textWidth) {
  st.StimulusFit = FitMeasured(st.Stimulus, room, textWidth);
  const size_t stop = st.Stimulus.size() - 1;
  if (st.StimulusFit.Shown(1) != st.StimulusFit.Shown(stop)) {
    std::vector<TPaintedField> rest(st.Stimulus.begin() + 2, st.Stimulus.end() - 2);
    const TFittedLine fit = FitMeasured(rest, room, textWidth);
    st.StimulusFit.Spots.assign(st.Stimulus.size(), TFieldSpot{});
    std::copy(fit.Spots.begin(), fit.Spots.end(), st.StimulusFit.Spots.begin() + 2);
    st.StimulusFit.Lines = fit.Lines;
  }
  st.StimulusLines = std::max(1, st.StimulusFit.Lines);
}

// The stimulus line on up to `lines` more lines (four in all), where that
// shows more of its items with both ends; answers the lines it took.
int WidenStimulus(TStatusPlan& st, int w, int charWidth, int lines, const TTextWidth& textWidth) {
  if (st.StimulusFit.All() || lines <= 0 || st.StimulusLines >= 4) return 0;
  const TFittedLine wider =
      FitMeasured(st.Stimulus, {w, charWidth, std::min(4, st.StimulusLines + lines), false}, textWidth);
  int before = 0, after = 0;
  for (size_t i = 0; i < st.Stimulus.size(); ++i) {
    before += st.StimulusFit.Shown(i);
    after += wider.Shown(i);
  }
  if (after <= before || !wider.Shown(1) || !wider.Shown(st.Stimulus.size() - 1)) return 0;
  const int took = wider.Lines - st.StimulusLines;
  st.StimulusFit = wider;
  st.StimulusLines = wider.Lines;
  return took;
}

// A port's frequency-offset line on `lines` lines `w` pixels wide: its
// name and start at the left, the adjustment between, the stop at the
// right; without the words "Start" and "Stop" where the line cannot show
// them all (the words go before any frequency). The port's name goes last,
// so that no frequency shows without the port it belongs to; a line that
// shows no frequency is not shown. Answers the lines it takes.
int FitOffsetLine(const TStatusTexts& texts, int port, int lines, int w, const TTextWidth& textWidth,
                  TStatusPlan& st) {
  using A = TFieldAnchor;
  const TStatusTexts::TOffsetLine& line = texts.Offsets[static_cast<size_t>(port)];
  auto fields = [&](bool words) {
    std::vector<TPaintedField> f{{line.Name, 4, false, A::Left}};
    if (words) f.push_back({texts.OffsetStart, 3, false, A::Left});
    f.push_back({line.Start, 3, words, A::Left});
    if (!line.Adjust.empty()) f.push_back({line.Adjust, 1, false, A::Spread});
    if (words) f.push_back({texts.OffsetStop, 2, false, A::Right});
    f.push_back({line.Stop, 2, words, A::Right});
    return f;
  };
  const TLineRoom room{w, textWidth(" "), lines, false, 2};
  std::vector<TPaintedField>& shown = st.Offset[port];
  TFittedLine& fit = st.OffsetFit[port];
  shown = fields(true);
  fit = FitMeasured(shown, room, textWidth);
  if (!fit.All()) {
    shown = fields(false);
    fit = FitMeasured(shown, room, textWidth);
  }
  // A port's name alone says nothing.
  bool frequency = false;
  for (size_t i = 0; i < shown.size(); ++i)
    frequency = frequency || (fit.Shown(i) && (shown[i].Text == line.Start || shown[i].Text == line.Stop));
  if (fit.Lines == 0 || !frequency) {
    shown.clear();
    fit = {};
    return 0;
  }
  return fit.Lines;
}

}  // namespace

TStatusPlan PlanStatusLines(const TStatusTexts& texts, const TStatusRoom& room, const TTextWidth& textWidth) {
  const int charWidth = room.CharWidth;
  TStatusPlan st;
  int lines = room.Lines;
  auto take = [&](int want) {
    const int got = std::clamp(lines, 0, want);
    lines -= got;
    return got;
  };
  const auto [x0, w] = StatusLinesSpan(texts, room, textWidth);
  st.LinesLeft = x0;
  StimulusFields(texts, w, charWidth, textWidth, st);
  // The lines of the first title in rank that shows its short form come
  // next after the lines that say what the stimulus line must (the areas
  // give them their lines from what they have over the least graph); the
  // stimulus line's further lines come after them, then the lines the
  // graphs want for the channel's active marker's values.
  const int said = std::max<int>(1, std::count(st.StimulusItems.begin(), st.StimulusItems.end(), kCalStatusItem) *
                                        (texts.Uncorrected ? 1 : 0));
  lines -= std::clamp(lines - said, 0, room.ShortTitles);
  FitStimulus(st, {w, charWidth, std::clamp(lines, 1, 4), false, kEnds}, textWidth);
  lines -= st.StimulusLines;
  const int active = take(room.ActiveReadouts);
  const int ports = std::min<int>(2, static_cast<int>(texts.Offsets.size()));
  int portLines[2] = {0, 0};
  for (int port = 0; port < ports; ++port) portLines[port] = take(1);
  st.CaptionLines = texts.ShowCaption ? take(1) : 0;
  st.Bands = take(room.BandRows) == room.BandRows;
  // The graphs' titles where they wrap (the graph areas give them their
  // lines from what they have over the least graph).
  const int wraps = take(room.TitleWraps);
  for (int port = 0; port < 2; ++port)
    if (portLines[port] > 0) portLines[port] += take(2);
  if (st.CaptionLines > 0) st.CaptionLines += take(1);
  // The middle items the ends' lines leave no room for (the power, the
  // averaging progress: the lowest ranks) take a further stimulus line
  // where one is left once every other line had its share, the graphs'
  // read-outs theirs (the titles' wraps give way to them).
  lines -= std::clamp(room.Readouts - active - wraps, 0, std::max(0, lines));
  lines -= WidenStimulus(st, w, charWidth, lines, textWidth);
  st.OffsetLines = 0;
  for (int port = 0; port < 2; ++port)
    if (portLines[port] > 0) st.OffsetLines += FitOffsetLine(texts, port, portLines[port], w, textWidth, st);
  // Caption: its words, centred, broken into lines; one that loses words
  // says so. An empty caption keeps its line, which stays clickable.
  if (st.CaptionLines > 0)
    st.Caption = CaptionFields(texts.Caption, {w, charWidth, st.CaptionLines, true}, textWidth, st.CaptionFit);
  const bool words = !CaptionWords(texts.Caption).empty();
  st.CaptionLines = words ? st.CaptionFit.Lines : std::min(st.CaptionLines, 1);
  return st;
}

}  // namespace painted
