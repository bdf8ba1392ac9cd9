#include "display/PaintedLines.h"

#include <algorithm>
#include <climits>
#include <span>

namespace painted {

namespace {

// The fields of one line, by index, in order.
using TLine = std::span<const std::size_t>;

// Lines of fields, one after another in one buffer: a fit tries many
// breaks, and a break in buffers it keeps allocates nothing.
struct TLines {
  std::vector<std::size_t> Fields;
  std::vector<std::size_t> Starts;  // where each line starts in Fields
  std::size_t Count() const { return Starts.size(); }
  TLine Line(std::size_t l) const {
    const std::size_t end = l + 1 < Starts.size() ? Starts[l + 1] : Fields.size();
    return {Fields.data() + Starts[l], end - Starts[l]};
  }
};

// A field and the fields glued to it.
struct TGroup {
  std::size_t First = 0, Last = 0;
  int Rank = 0;
};

// A line's fields split into the packed left block, the spread middle and
// the packed right block.
struct TLineParts {
  std::size_t Left = 0, Right = 0;  // counts of the two blocks
  int LeftWidth = 0, RightWidth = 0, SpreadWidth = 0;
};

TLineParts Parts(const std::vector<TLineField>& f, TLine line, int gap) {
  TLineParts p;
  while (p.Left < line.size() && f[line[p.Left]].Anchor == TFieldAnchor::Left) ++p.Left;
  while (p.Right < line.size() - p.Left && f[line[line.size() - 1 - p.Right]].Anchor == TFieldAnchor::Right) ++p.Right;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const int w = f[line[i]].Width;
    if (i < p.Left)
      p.LeftWidth += w + (i > 0 ? gap : 0);
    else if (i >= line.size() - p.Right)
      p.RightWidth += w + (i > line.size() - p.Right ? gap : 0);
    else
      p.SpreadWidth += w;
  }
  return p;
}

std::size_t SpreadCount(TLine line, const TLineParts& p) { return line.size() - p.Left - p.Right; }

// The two ends of the room of the spread fields.
void SpreadRoom(const TLineParts& p, const TLineRoom& room, int& a, int& b) {
  a = p.Left > 0 ? p.LeftWidth + room.Gap : 0;
  b = p.Right > 0 ? room.Width - p.RightWidth - room.Gap : room.Width;
}

bool Fits(const std::vector<TLineField>& f, TLine line, const TLineRoom& room) {
  if (line.empty()) return true;
  const TLineParts p = Parts(f, line, room.Gap);
  const std::size_t n = SpreadCount(line, p);
  if (n == 0) return p.LeftWidth + p.RightWidth + (p.Left > 0 && p.Right > 0 ? room.Gap : 0) <= room.Width;
  int a, b;
  SpreadRoom(p, room, a, b);
  return p.SpreadWidth + static_cast<long long>(n + 1) * room.Gap < b - a;
}

// The shown groups broken into lines, the first line filled first; with
// blocks, a field that starts a block starts a line.
void BreakLines(const std::vector<TLineField>& f, const std::vector<TGroup>& groups, const std::vector<bool>& shown,
                const TLineRoom& room, bool blocks, TLines& lines) {
  std::vector<std::size_t>& fields = lines.Fields;
  fields.clear();
  lines.Starts.clear();
  std::size_t open = 0;  // where the line being filled starts
  auto filling = [&] { return fields.size() > open; };
  auto endLine = [&] {
    if (!filling()) return;
    lines.Starts.push_back(open);
    open = fields.size();
  };
  // Fields first..last joined to the line being filled where the longer
  // line fits; tried in place, the line cut back where it does not.
  auto tryAdd = [&](std::size_t first, std::size_t last) {
    const std::size_t before = fields.size();
    for (std::size_t i = first; i <= last; ++i) fields.push_back(i);
    if (Fits(f, TLine(fields).subspan(open), room)) return true;
    fields.resize(before);
    return false;
  };
  for (std::size_t g = 0; g < groups.size(); ++g) {
    if (!shown[g]) continue;
    const TGroup& whole = groups[g];
    if (blocks && f[whole.First].Block) endLine();
    if (tryAdd(whole.First, whole.Last)) continue;
    if (filling()) {
      endLine();
      if (tryAdd(whole.First, whole.Last)) continue;
    }
    // Too wide for a line together: a line for each field, in order.
    for (std::size_t i = whole.First; i <= whole.Last; ++i) {
      if (tryAdd(i, i)) continue;
      endLine();
      fields.push_back(i);
    }
  }
  endLine();
}

// The lines of the shown groups: one line where they fit it, else broken
// with every block on lines of its own.
void Break(const std::vector<TLineField>& f, const std::vector<TGroup>& groups, const std::vector<bool>& shown,
           const TLineRoom& room, TLines& lines) {
  BreakLines(f, groups, shown, room, false, lines);
  if (lines.Count() > 1) BreakLines(f, groups, shown, room, true, lines);
}

void Place(const std::vector<TLineField>& f, TLine line, int index, const TLineRoom& room,
           std::vector<TFieldSpot>& spots) {
  const TLineParts p = Parts(f, line, room.Gap);
  const std::size_t n = SpreadCount(line, p);
  int x = room.Centre && n == 0 && p.Right == 0 ? room.Width / 2 - p.LeftWidth / 2 : 0;
  auto put = [&](std::size_t i, int at) {
    spots[line[i]] = TFieldSpot{true, index, at};
  };
  for (std::size_t i = 0; i < p.Left; ++i) {
    put(i, x);
    x += f[line[i]].Width + room.Gap;
  }
  x = room.Width - p.RightWidth;
  for (std::size_t i = line.size() - p.Right; i < line.size(); ++i) {
    put(i, x);
    x += f[line[i]].Width + room.Gap;
  }
  if (n == 0) return;
  int a, b;
  SpreadRoom(p, room, a, b);
  // Equal gaps, rounded; rounded down where rounding up would bring the
  // last spread field nearer than a Gap to the right end of its room.
  const double exact = (b - a - p.SpreadWidth) / static_cast<double>(n + 1);
  int gap = static_cast<int>(exact + 0.5);
  if (a + static_cast<long long>(n) * gap + p.SpreadWidth + room.Gap > b) gap = static_cast<int>(exact);
  x = a + gap;
  for (std::size_t i = p.Left; i < p.Left + n; ++i) {
    put(i, x);
    x += f[line[i]].Width + gap;
  }
}

}  // namespace

TFittedLine FitLine(const std::vector<TLineField>& fields, const TLineRoom& room) {
  TFittedLine out;
  out.Spots.assign(fields.size(), TFieldSpot{});
  if (fields.empty() || room.Width <= 0 || room.MaxLines <= 0) return out;
  std::vector<TGroup> groups;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i == 0 || !fields[i].Glued) groups.push_back(TGroup{i, i, fields[i].Rank});
    TGroup& g = groups.back();
    g.Last = i;
    if (fields[i].Rank < g.Rank) g.Rank = fields[i].Rank;
  }
  // A group with a field that cannot stand on a line of its own never
  // shows, nor does any field of lower rank than its fields.
  std::vector<bool> shown(groups.size(), true);
  int never = INT_MIN;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    int top = INT_MIN;
    bool wide = false;
    for (std::size_t i = groups[g].First; i <= groups[g].Last; ++i) {
      if (fields[i].Rank > top) top = fields[i].Rank;
      wide = wide || !Fits(fields, TLine(&i, 1), room);
    }
    if (!wide) continue;
    shown[g] = false;
    if (top > never) never = top;
  }
  for (std::size_t g = 0; g < groups.size(); ++g)
    for (std::size_t i = groups[g].First; i <= groups[g].Last; ++i)
      if (fields[i].Rank < never) shown[g] = false;
  // Fewer fields until the lines allowed hold them: the lowest rank goes,
  // of equal ranks the later one.
  TLines lines;
  auto fewer = [&](std::vector<bool>& on, int maxLines) {
    Break(fields, groups, on, room, lines);
    while (static_cast<int>(lines.Count()) > maxLines) {
      std::size_t drop = groups.size();
      for (std::size_t g = 0; g < groups.size(); ++g)
        if (on[g] && (drop == groups.size() || groups[g].Rank <= groups[drop].Rank)) drop = g;
      on[drop] = false;
      Break(fields, groups, on, room, lines);
    }
    return lines.Count();
  };
  int maxLines = room.MaxLines;
  if (room.WrapRank != INT_MIN) {
    std::vector<bool> top = shown;
    for (std::size_t g = 0; g < groups.size(); ++g) top[g] = top[g] && groups[g].Rank >= room.WrapRank;
    maxLines = std::max<int>(1, static_cast<int>(fewer(top, maxLines)));
  }
  out.Lines = static_cast<int>(fewer(shown, maxLines));
  for (std::size_t l = 0; l < lines.Count(); ++l) Place(fields, lines.Line(l), static_cast<int>(l), room, out.Spots);
  return out;
}

int FittedWidth(const std::vector<TLineField>& fields, const TFittedLine& fit) {
  int w = 0;
  for (std::size_t i = 0; i < fields.size(); ++i)
    if (fit.Shown(i)) w = std::max(w, fit.Spots[i].X + fields[i].Width);
  return w;
}

std::vector<bool> KeepLabelsApart(const std::vector<TLabelSpan>& spans, int low, int high, int gap) {
  std::vector<bool> keep(spans.size(), false);
  bool any = false;
  int end = 0;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const TLabelSpan& s = spans[i];
    if (!s.Allowed || s.Start < low || s.End > high || s.End < s.Start) continue;
    if (any && s.Start < end + gap) continue;
    keep[i] = true;
    any = true;
    end = s.End;
  }
  return keep;
}

}  // namespace painted
