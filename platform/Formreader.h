// The screen-definition reader: builds a screen module's components from its
// definition text, in place of the class library's form streaming.
//
// A definition is UTF-8 text, one item a line:
//
//   object DlgUnit: TDlgUnit            the module itself (its class must match)
//     object DlgWin: TLuRGBPanel        a component, created in file order
//       Visible = False                 booleans True / False
//       SizeX = 1024                    integers
//       Text = 'DlgBase.png'            strings ('' for a quote), stored in code page 932
//       MaskMode = mmAlpha              enumerator names
//       Font.Name = 'ＭＳ ゴシック'       properties of a sub-object
//       Font.Style = [fsBold]           sets
//       Parent = DlgFrame               a component defined earlier in the file
//       OnMouseDown = DlgWinMouseDown   a handler method of the module
//     end
//   end
//
// `//` starts a comment. Each component is made with its one-argument
// constructor, owned by the module, and named; its properties are applied
// through their setters in the order its class publishes them (so a property
// left out keeps the constructor's value); references to other components are
// set once every component exists, in file order, so the order of the file is
// the order in which panels join their parents; module fields named like a
// component are set to it; finally every component gets Loaded().
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/Component.h"
#include "platform/Exception.h"

// A fault in a screen definition: the message names the file, the line and
// the word at fault ("Udialog.form:12: unknown property 'Sizex'").
class EReadError : public Exception {
 public:
  EReadError(std::string file, int line, std::string word, const std::string& what);
  const std::string& File() const { return file_; }
  int Line() const { return line_; }
  const std::string& Word() const { return word_; }

 private:
  std::string file_;
  int line_;
  std::string word_;
};

namespace platform {

// A definition embedded in the program by the build (cmake/Embed.cmake).
struct TFormText {
  const char* file;
  const char* text;
  std::size_t size;
};

// Reads the definition into root, which must be an instance of the class the
// definition's first line names. Raises EReadError for any fault in the
// definition, before any component is made.
void ReadForm(TComponent* root, std::string_view text, std::string_view file);
void ReadForm(TComponent* root, const TFormText& form);

// One line per component that root owns, in creation order, for tests:
// "Name: Class Prop=value ... OnEvent=Handler". Properties appear in
// published order, strings quoted in UTF-8, references by name (nil when
// unset); events only when bound ("?" for a handler assigned in code).
std::string DumpComponents(const TComponent* root);
// The same for one object (its own line without the name).
std::string DumpProperties(const TObject* object);

}  // namespace platform

// Declares an embedded definition by the stem of its file name:
// VN_FORM(Udialog) is the text of Udialog.form.
#define VN_FORM(stem) (::platform::vn_form_##stem)
#define VN_DECLARE_FORM(stem)            \
  namespace platform {                   \
  extern const TFormText vn_form_##stem; \
  }
