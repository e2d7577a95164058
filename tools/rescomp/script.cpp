#include "tools/rescomp/script.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "platform/win/dialog.h"
#include "platform/win/window.h"

namespace rescomp {
namespace {

// Tree-view styles used by dialogs of the setup wizard.
constexpr uint32_t kTreeViewStyles[] = {0x0001, 0x0002, 0x0004, 0x0010, 0x0020};

// The table is shared and const; each run copies it into Shared::symbols, so a #define may replace
// a built-in name for that run alone.
const std::map<std::string, int64_t>& builtinSymbols() {
  static const std::map<std::string, int64_t> table = {
      {"WS_OVERLAPPED", WS_OVERLAPPED},
      {"WS_POPUP", WS_POPUP},
      {"WS_CHILD", WS_CHILD},
      {"WS_VISIBLE", WS_VISIBLE},
      {"WS_DISABLED", WS_DISABLED},
      {"WS_CAPTION", WS_CAPTION},
      {"WS_BORDER", WS_BORDER},
      {"WS_DLGFRAME", WS_DLGFRAME},
      {"WS_VSCROLL", WS_VSCROLL},
      {"WS_HSCROLL", WS_HSCROLL},
      {"WS_SYSMENU", WS_SYSMENU},
      {"WS_THICKFRAME", WS_THICKFRAME},
      {"WS_GROUP", WS_GROUP},
      {"WS_TABSTOP", WS_TABSTOP},
      {"WS_MINIMIZEBOX", WS_MINIMIZEBOX},
      {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX},
      {"WS_EX_CLIENTEDGE", WS_EX_CLIENTEDGE},
      {"WS_EX_DLGMODALFRAME", WS_EX_DLGMODALFRAME},
      {"DS_SETFONT", DS_SETFONT},
      {"DS_MODALFRAME", DS_MODALFRAME},
      {"DS_CENTER", DS_CENTER},
      {"BS_PUSHBUTTON", BS_PUSHBUTTON},
      {"BS_DEFPUSHBUTTON", BS_DEFPUSHBUTTON},
      {"BS_CHECKBOX", BS_CHECKBOX},
      {"BS_AUTOCHECKBOX", BS_AUTOCHECKBOX},
      {"BS_RADIOBUTTON", BS_RADIOBUTTON},
      {"BS_GROUPBOX", BS_GROUPBOX},
      {"BS_AUTORADIOBUTTON", BS_AUTORADIOBUTTON},
      {"SS_LEFT", SS_LEFT},
      {"SS_CENTER", SS_CENTER},
      {"SS_RIGHT", SS_RIGHT},
      {"SS_ICON", SS_ICON},
      {"ES_LEFT", ES_LEFT},
      {"ES_AUTOHSCROLL", ES_AUTOHSCROLL},
      {"LBS_NOTIFY", LBS_NOTIFY},
      {"LBS_SORT", LBS_SORT},
      {"LBS_NOINTEGRALHEIGHT", LBS_NOINTEGRALHEIGHT},
      {"TVS_HASBUTTONS", kTreeViewStyles[0]},
      {"TVS_HASLINES", kTreeViewStyles[1]},
      {"TVS_LINESATROOT", kTreeViewStyles[2]},
      {"TVS_DISABLEDRAGDROP", kTreeViewStyles[3]},
      {"TVS_SHOWSELALWAYS", kTreeViewStyles[4]},
      {"IDOK", IDOK},
      {"IDCANCEL", IDCANCEL},
      {"IDC_STATIC", IDC_STATIC},
  };
  return table;
}

// Directives are Ident tokens too: '#' may start a word, so "#define" comes as one token and must
// be written without a space after the '#'.
enum class Tok { End, Ident, Number, String, Punct };

struct Token {
  Tok kind = Tok::End;
  std::string text;
  int64_t number = 0;
  int line = 0;
};

class Lexer {
 public:
  explicit Lexer(const std::string& s) : s_(s) {}

  bool next(Token* t, std::string* error) {
    skipSpace();
    t->line = line_;
    t->text.clear();
    if (pos_ >= s_.size()) {
      t->kind = Tok::End;
      return true;
    }
    const char c = s_[pos_];
    if (c == '"') return string(t, error);
    // A '-' belongs to a number only when a digit follows, and there is no subtraction: 10-5 is
    // read as the two numbers 10 and -5.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && pos_ + 1 < s_.size() &&
         std::isdigit(static_cast<unsigned char>(s_[pos_ + 1]))))
      return number(t, error);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_' || c == '#') {
      size_t start = pos_++;
      while (pos_ < s_.size() &&
             (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_'))
        ++pos_;
      t->kind = Tok::Ident;
      t->text = s_.substr(start, pos_ - start);
      return true;
    }
    if (c == ',' || c == '|') {
      t->kind = Tok::Punct;
      t->text = std::string(1, c);
      ++pos_;
      return true;
    }
    *error = "line " + std::to_string(line_) + ": unexpected character '" + std::string(1, c) + "'";
    return false;
  }

  // The rest of the current line (for #define values).
  std::string restOfLine() {
    // Goes on from just after the last token. The newline stays unread, so that skipSpace() still
    // counts it.
    size_t start = pos_;
    while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
    return s_.substr(start, pos_ - start);
  }

 private:
  void skipSpace() {
    for (;;) {
      while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) {
        if (s_[pos_] == '\n') ++line_;
        ++pos_;
      }
      if (s_.compare(pos_, 2, "//") == 0) {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (s_.compare(pos_, 2, "/*") == 0) {
        size_t end = s_.find("*/", pos_ + 2);
        // Newlines inside the comment count as well, or later messages would name too low a line.
        // A comment that is never closed runs to the end of the text.
        for (size_t i = pos_; i < (end == std::string::npos ? s_.size() : end); ++i)
          if (s_[i] == '\n') ++line_;
        pos_ = end == std::string::npos ? s_.size() : end + 2;
      } else {
        return;
      }
    }
  }

  bool string(Token* t, std::string* error) {
    ++pos_;
    for (;;) {
      if (pos_ >= s_.size() || s_[pos_] == '\n') {
        *error = "line " + std::to_string(line_) + ": unterminated string";
        return false;
      }
      char c = s_[pos_++];
      if (c == '"') {
        if (pos_ < s_.size() && s_[pos_] == '"') {  // "" stands for one quote
          t->text += '"';
          ++pos_;
          continue;
        }
        break;
      }
      if (c == '\\' && pos_ < s_.size()) {
        char e = s_[pos_++];
        // After a backslash any character but n and t stands for itself, so \" is a quote and a
        // path must double its backslashes.
        t->text += e == 'n' ? '\n' : e == 't' ? '\t' : e;
        continue;
      }
      t->text += c;
    }
    t->kind = Tok::String;
    return true;
  }

  bool number(Token* t, std::string* error) {
    // Takes every letter and digit that follows, so 12abc is one bad number and not 12 and a word.
    // Base 0 lets stoll read 0x10 as 16 and 010 as 8; one closing L is dropped first, so 16L is
    // 16.
    size_t start = pos_;
    if (s_[pos_] == '-') ++pos_;
    while (pos_ < s_.size() && std::isalnum(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    t->text = s_.substr(start, pos_ - start);
    std::string digits = t->text;
    if (!digits.empty() && (digits.back() == 'L' || digits.back() == 'l')) digits.pop_back();
    try {
      size_t used = 0;
      t->number = std::stoll(digits, &used, 0);
      if (used != digits.size()) throw std::invalid_argument("junk");
    } catch (...) {
      *error = "line " + std::to_string(line_) + ": bad number " + t->text;
      return false;
    }
    t->kind = Tok::Number;
    return true;
  }

  const std::string& s_;
  size_t pos_ = 0;
  int line_ = 1;
};

// What the script and the files it includes share.
struct Shared {
  std::map<std::string, int64_t> symbols = builtinSymbols();
  std::set<std::string> readOnce;  // files that said #pragma once and have been read
  std::vector<std::string>* included = nullptr;
};

std::string fileKey(const std::string& path) {
  std::error_code ec;
  const std::filesystem::path p = std::filesystem::weakly_canonical(path, ec);
  return ec ? path : p.string();
}

class Parser {
 public:
  Parser(const std::string& text, const std::string& path, const std::string& dir,
         std::vector<Resource>* out, Shared* shared, int depth)
      : lex_(text),
        path_(path),
        dir_(dir),
        out_(out),
        shared_(shared),
        symbols_(shared->symbols),
        depth_(depth) {}

  bool run(std::string* error) {
    // Set before the first advance(), because fail() and the lexer write through it.
    error_ = error;
    if (!advance()) return false;
    while (tok_.kind != Tok::End) {
      if (!statement()) return false;
    }
    return true;
  }

 private:
  bool fail(const std::string& what) {
    *error_ = "line " + std::to_string(tok_.line) + ": " + what;
    return false;
  }
  bool advance() { return lex_.next(&tok_, error_); }
  bool isWord(const char* w) const { return tok_.kind == Tok::Ident && tok_.text == w; }
  bool expectWord(const char* w) {
    if (!isWord(w)) return fail(std::string("expected ") + w);
    return advance();
  }
  bool comma() {
    if (tok_.kind == Tok::Punct && tok_.text == ",") return advance();
    return true;  // commas are optional between fields, as in the classic language
  }
  bool atComma() const { return tok_.kind == Tok::Punct && tok_.text == ","; }

  // A number, a defined symbol, or an expression "a | b | NOT c".
  bool value(int64_t* v, bool allowNot = false, int64_t base = 0, bool* usedNot = nullptr) {
    // The terms are applied to base from left to right. With base 6, NOT 2 | 8 first clears 2,
    // leaving 4, and then adds 8, giving 12. NOT covers just the term after it, and *v is written
    // only on success.
    int64_t acc = base;
    bool first = true;
    for (;;) {
      bool negate = false;
      if (isWord("NOT")) {
        if (!allowNot) return fail("NOT is not allowed here");
        negate = true;
        if (usedNot) *usedNot = true;
        if (!advance()) return false;
      }
      int64_t term;
      if (tok_.kind == Tok::Number) {
        term = tok_.number;
      } else if (tok_.kind == Tok::Ident && symbols_.count(tok_.text)) {
        term = symbols_.at(tok_.text);
      } else {
        return fail("expected a number or a known symbol, got '" + tok_.text + "'");
      }
      if (!advance()) return false;
      if (negate)
        acc &= ~term;
      else
        acc = first && !allowNot ? term : (acc | term);
      first = false;
      if (tok_.kind == Tok::Punct && tok_.text == "|") {
        if (!advance()) return false;
        continue;
      }
      *v = acc;
      return true;
    }
  }

  // The range takes in signed and unsigned 16-bit values, so both -1 and 65535 pass. The comma
  // after the number, if there is one, is read as well.
  bool integer(int* v) {
    int64_t x;
    if (!value(&x)) return false;
    if (x < -32768 || x > 65535) return fail("value out of range");
    *v = int(x);
    return comma();
  }

  bool text(std::string* s) {
    if (tok_.kind != Tok::String) return fail("expected a string");
    *s = tok_.text;
    if (!advance()) return false;
    return comma();
  }

  // Looks in dir_ even for a script that was itself included, unlike #include, which starts from
  // the including file's folder.
  bool readFile(const std::string& name, std::vector<uint8_t>* data) {
    std::ifstream in(dir_ + "/" + name, std::ios::binary);
    if (!in) return fail("cannot read " + dir_ + "/" + name);
    data->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
  }

  // #include "file": the file's path is taken relative to the including file.
  bool include() {
    if (!advance()) return false;
    if (tok_.kind != Tok::String || tok_.text.empty())
      return fail("expected a quoted file name after #include");
    const std::string name = tok_.text;
    const int line = tok_.line;
    std::filesystem::path target(name);
    if (target.is_relative()) target = std::filesystem::path(path_).parent_path() / target;
    const std::string path = target.lexically_normal().string();
    if (depth_ >= kMaxIncludeDepth)
      return fail("#include \"" + name + "\" nested deeper than " +
                  std::to_string(kMaxIncludeDepth) + " files");
    if (shared_->readOnce.count(fileKey(path))) return advance();
    std::ifstream in(path, std::ios::binary);
    if (!in) return fail("#include \"" + name + "\": cannot read " + path);
    std::stringstream text;
    text << in.rdbuf();
    // Added before the file is parsed, so a file comes ahead of those it includes. One read twice
    // is listed twice.
    if (shared_->included) shared_->included->push_back(path);
    // Needs a name of its own: the inner lexer only refers to the text, which must outlive it.
    const std::string body = text.str();
    Parser inner(body, path, dir_, out_, shared_, depth_ + 1);
    std::string innerError;
    if (!inner.run(&innerError)) {
      *error_ = "line " + std::to_string(line) + ": in " + path + ": " + innerError;
      return false;
    }
    return advance();
  }

  bool statement() {
    if (isWord("#include")) return include();
    if (isWord("#pragma")) {
      const std::string rest = lex_.restOfLine();
      if (rest.find_first_not_of(" \t\r") != std::string::npos &&
          rest.substr(rest.find_first_not_of(" \t\r"), 4) == "once")
        shared_->readOnce.insert(fileKey(path_));
      return advance();
    }
    if (isWord("#define")) {
      if (!advance()) return false;
      if (tok_.kind != Tok::Ident) return fail("expected a name after #define");
      const std::string name = tok_.text;
      const std::string rest = lex_.restOfLine();
      try {
        // stoll stops at the first character that isn't part of the number, so 0x10 with a comment
        // behind it gives 16. A name defined again takes the new value.
        symbols_[name] = std::stoll(rest, nullptr, 0);
      } catch (...) {
        return fail("#define " + name + " needs a number");
      }
      return advance();
    }
    if (isWord("STRINGTABLE")) return stringTable();

    Resource r;
    // A word counts as a number only if it is already defined. One that isn't becomes the
    // resource's name, without an error, so a #define must come before its use.
    if (tok_.kind == Tok::Number || (tok_.kind == Tok::Ident && symbols_.count(tok_.text))) {
      int64_t id;
      if (!value(&id)) return false;
      if (id <= 0 || id > 65535) return fail("resource number out of range");
      r.id = uint16_t(id);
    } else if (tok_.kind == Tok::Ident || tok_.kind == Tok::String) {
      r.name = tok_.text;
      for (char& c : r.name) c = char(std::toupper(static_cast<unsigned char>(c)));
      if (!advance()) return false;
    } else {
      return fail("expected a resource name");
    }
    if (tok_.kind != Tok::Ident) return fail("expected a resource type");
    const std::string type = tok_.text;
    if (!advance()) return false;
    // Types are compared by exact case, so dialog in small letters is taken as a type of its own
    // that needs a file.
    if (type == "DIALOG" || type == "DIALOGEX") return dialog(std::move(r));

    if (tok_.kind != Tok::String) return fail("expected a file name");
    const std::string file = tok_.text;
    if (!advance()) return false;
    if (!readFile(file, &r.data)) return false;
    if (type == "BITMAP") {
      // A bitmap resource is the file without its 14-byte file header.
      if (r.data.size() < 14 + 40 || r.data[0] != 'B' || r.data[1] != 'M')
        return fail(file + " is not a BMP file");
      r.data.erase(r.data.begin(), r.data.begin() + 14);
      r.typeId = 2;
    } else if (type == "ICON") {
      if (r.data.size() < 6 || r.data[0] != 0 || r.data[1] != 0 || r.data[2] != 1)
        return fail(file + " is not an icon file");
      // Unlike a bitmap, an icon keeps its file whole, header included.
      r.typeId = 14;
    } else {
      // Any other type is kept by name, in the case the script gives it, while resource names are
      // turned to capitals.
      r.typeName = type;
    }
    out_->push_back(std::move(r));
    return true;
  }

  bool stringTable() {
    if (!advance()) return false;
    if (!expectWord("BEGIN")) return false;
    while (!isWord("END")) {
      if (tok_.kind == Tok::End) return fail("STRINGTABLE without END");
      int64_t id;
      if (!value(&id)) return false;
      if (id < 0 || id > 65535) return fail("string id out of range");
      if (!comma()) return false;
      if (tok_.kind != Tok::String) return fail("expected the string's text");
      // out_ also holds the strings of files read before, so an id must be unique across the
      // script and all its includes. Reading a header with a string 5 twice fails here.
      for (const Resource& r : *out_)
        if (r.typeId == 6 && r.id == id)
          return fail("string " + std::to_string(id) + " given twice");
      Resource r;
      r.typeId = 6;
      r.id = uint16_t(id);
      // The bytes go in without a closing zero; the size of data is the length.
      r.data.assign(tok_.text.begin(), tok_.text.end());
      out_->push_back(std::move(r));
      if (!advance()) return false;
    }
    return advance();
  }

  bool dialog(Resource r) {
    platform::DialogTemplate d;
    if (!integer(&d.x) || !integer(&d.y) || !integer(&d.cx) || !integer(&d.cy)) return false;
    bool styled = false;
    for (;;) {
      if (isWord("STYLE")) {
        int64_t s;
        if (!advance() || !value(&s)) return false;
        d.style = uint32_t(s);
        styled = true;
      } else if (isWord("EXSTYLE")) {
        int64_t s;
        if (!advance() || !value(&s)) return false;
        d.exStyle = uint32_t(s);
      } else if (isWord("CAPTION")) {
        if (!advance() || !text(&d.caption)) return false;
      } else if (isWord("FONT")) {
        if (!advance() || !integer(&d.pointSize) || !text(&d.fontName)) return false;
      } else {
        break;
      }
    }
    // A flag and not a test for 0, because STYLE 0 is a style too.
    if (!styled) d.style = WS_POPUP | WS_BORDER | WS_SYSMENU;
    // The bits implied by the caption and font wait until the loop is done, as a STYLE after
    // CAPTION would overwrite them.
    if (!d.caption.empty()) d.style |= WS_CAPTION;
    if (!d.fontName.empty()) d.style |= DS_SETFONT;
    if (!expectWord("BEGIN")) return false;
    while (!isWord("END")) {
      if (tok_.kind == Tok::End) return fail("DIALOG without END");
      platform::DialogControl c;
      if (!control(&c)) return false;
      d.controls.push_back(std::move(c));
    }
    if (!advance()) return false;
    r.typeId = 5;
    r.data = platform::WriteDialogTemplate(d);
    out_->push_back(std::move(r));
    return true;
  }

  // Optional trailing style (combined with the control's defaults) and extended style.
  bool trailingStyles(platform::DialogControl* c) {
    if (atComma() && !advance()) return false;
    if (tok_.kind == Tok::Number || tok_.kind == Tok::Ident) {
      // Line ends are not tokens, so what follows may already be END or the next control; those
      // words are left for dialog().
      if (isWord("END") || keyword(tok_.text)) return true;
      int64_t s;
      // The control's defaults are the base, so NOT WS_TABSTOP takes the tab stop off a push
      // button and other styles add to them.
      if (!value(&s, true, c->style)) return false;
      c->style = uint32_t(s);
      if (atComma() && !advance()) return false;
      if (tok_.kind == Tok::Number || (tok_.kind == Tok::Ident && symbols_.count(tok_.text))) {
        int64_t ex;
        if (!value(&ex)) return false;
        c->exStyle = uint32_t(ex);
      }
    }
    return true;
  }

  // Has to list each word control() knows. A word left out could be read as the style of the
  // control before it, and fail there.
  static bool keyword(const std::string& w) {
    static const char* words[] = {
        "LTEXT",           "CTEXT",       "RTEXT",    "DEFPUSHBUTTON", "PUSHBUTTON",
        "GROUPBOX",        "ICON",        "EDITTEXT", "LISTBOX",       "CONTROL",
        "AUTORADIOBUTTON", "RADIOBUTTON", "CHECKBOX", "AUTOCHECKBOX"};
    for (const char* k : words)
      if (w == k) return true;
    return false;
  }

  bool rect(platform::DialogControl* c) {
    return integer(&c->x) && integer(&c->y) && integer(&c->cx) && integer(&c->cy);
  }

  bool control(platform::DialogControl* c) {
    if (tok_.kind != Tok::Ident) return fail("expected a control");
    const std::string kind = tok_.text;
    if (!advance()) return false;
    const uint32_t base = WS_CHILD | WS_VISIBLE;
    struct Std {
      const char* word;
      const char* cls;
      uint32_t style;
    };
    // These words share one layout: text, id, rectangle, optional styles. Another control of that
    // shape needs a row here and its word in keyword().
    static const Std texts[] = {
        {"LTEXT", "STATIC", SS_LEFT | WS_GROUP},
        {"CTEXT", "STATIC", SS_CENTER | WS_GROUP},
        {"RTEXT", "STATIC", SS_RIGHT | WS_GROUP},
        {"PUSHBUTTON", "BUTTON", BS_PUSHBUTTON | WS_TABSTOP},
        {"DEFPUSHBUTTON", "BUTTON", BS_DEFPUSHBUTTON | WS_TABSTOP},
        {"GROUPBOX", "BUTTON", BS_GROUPBOX},
        {"AUTORADIOBUTTON", "BUTTON", BS_AUTORADIOBUTTON | WS_TABSTOP},
        {"RADIOBUTTON", "BUTTON", BS_RADIOBUTTON | WS_TABSTOP},
        {"CHECKBOX", "BUTTON", BS_CHECKBOX | WS_TABSTOP},
        {"AUTOCHECKBOX", "BUTTON", BS_AUTOCHECKBOX | WS_TABSTOP},
    };
    for (const Std& s : texts) {
      if (kind != s.word) continue;
      c->className = s.cls;
      c->style = base | s.style;
      return text(&c->text) && integer(&c->id) && rect(c) && trailingStyles(c);
    }
    if (kind == "ICON") {
      c->className = "STATIC";
      c->style = base | SS_ICON;
      if (tok_.kind == Tok::String) {
        c->text = tok_.text;
        if (!advance()) return false;
      } else {
        int64_t icon;
        if (!value(&icon)) return false;
        // An icon given by number is stored as text: 5 becomes "#5".
        c->text = "#" + std::to_string(icon);
      }
      if (!comma() || !integer(&c->id) || !integer(&c->x) || !integer(&c->y)) return false;
      // The size is optional. A number here is taken as the width, so a style that follows an icon
      // without a size must begin with a word.
      if (tok_.kind == Tok::Number && !(integer(&c->cx) && integer(&c->cy))) return false;
      return trailingStyles(c);
    }
    if (kind == "EDITTEXT" || kind == "LISTBOX") {
      c->className = kind == "EDITTEXT" ? "EDIT" : "LISTBOX";
      c->style = base | (kind == "EDITTEXT" ? (ES_LEFT | WS_BORDER | WS_TABSTOP)
                                            : (LBS_NOTIFY | WS_BORDER));
      return integer(&c->id) && rect(c) && trailingStyles(c);
    }
    // The style comes before the rectangle here, unlike in the other controls, and is required.
    if (kind == "CONTROL") {
      int64_t style;
      if (!text(&c->text) || !integer(&c->id)) return false;
      if (tok_.kind != Tok::String && tok_.kind != Tok::Ident) return fail("expected a class name");
      c->className = tok_.text;
      if (!advance() || !comma()) return false;
      if (!value(&style, true, base)) return false;
      c->style = uint32_t(style) | base;
      if (!comma() || !rect(c)) return false;
      if (tok_.kind == Tok::Number || (tok_.kind == Tok::Ident && symbols_.count(tok_.text))) {
        int64_t ex;
        if (!value(&ex)) return false;
        c->exStyle = uint32_t(ex);
      }
      return true;
    }
    return fail("unknown control " + kind);
  }

  Lexer lex_;
  std::string path_;
  std::string dir_;
  std::vector<Resource>* out_;
  Shared* shared_;
  // Refers to Shared's map, so a #define in an included file holds for its includer afterwards.
  std::map<std::string, int64_t>& symbols_;
  int depth_;
  Token tok_;
  std::string* error_ = nullptr;
};

}  // namespace

// Each call starts with fresh symbols. out is added to, not cleared, and after a failure it keeps
// the resources read before the error. included may be null.
bool ParseScript(const std::string& text, const std::string& scriptPath, const std::string& fileDir,
                 std::vector<Resource>* out, std::string* error,
                 std::vector<std::string>* included) {
  Shared shared;
  shared.included = included;
  Parser p(text, scriptPath, fileDir, out, &shared, 0);
  return p.run(error);
}

}  // namespace rescomp
