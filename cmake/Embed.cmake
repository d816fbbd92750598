# Screen definitions are built into the program, so that no file is read at
# run time to make a screen.
#
#   vn_embed_forms(<target>)
#
# turns every *.form file of the calling folder into a generated source of
# <target> that defines `platform::vn_form_<stem>` (a platform::TFormText with
# the file's name and text); code declares it with VN_DECLARE_FORM(<stem>)
# from platform/Formreader.h. Editing a definition regenerates its source.
#
# The same file, run with cmake -P, writes one generated source.

if(CMAKE_SCRIPT_MODE_FILE)
  file(READ "${VN_EMBED_IN}" hex HEX)
  string(LENGTH "${hex}" hex_length)
  set(body "")
  set(pos 0)
  # 32 bytes a line.
  while(pos LESS hex_length)
    string(SUBSTRING "${hex}" ${pos} 64 chunk)
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," chunk "${chunk}")
    string(APPEND body "    ${chunk}\n")
    math(EXPR pos "${pos} + 64")
  endwhile()
  file(WRITE "${VN_EMBED_OUT}.tmp"
"// Generated from ${VN_EMBED_NAME}; edit that file instead.
#include \"platform/Formreader.h\"

namespace {
const char kText[] = {
${body}    '\\0'};
}  // namespace

namespace platform {
extern const TFormText vn_form_${VN_EMBED_STEM};
const TFormText vn_form_${VN_EMBED_STEM} = {\"${VN_EMBED_NAME}\", kText, sizeof kText - 1};
}  // namespace platform
")
  file(COPY_FILE "${VN_EMBED_OUT}.tmp" "${VN_EMBED_OUT}" ONLY_IF_DIFFERENT)
  file(REMOVE "${VN_EMBED_OUT}.tmp")
  return()
endif()

set(VN_EMBED_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")

function(vn_embed_forms target)
  file(GLOB forms CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/*.form")
  foreach(form IN LISTS forms)
    get_filename_component(name "${form}" NAME)
    get_filename_component(stem "${form}" NAME_WE)
    string(MAKE_C_IDENTIFIER "${stem}" stem)
    set(out "${PROJECT_BINARY_DIR}/generated/forms/${target}/${stem}.cpp")
    add_custom_command(OUTPUT "${out}"
      COMMAND "${CMAKE_COMMAND}" "-DVN_EMBED_IN=${form}" "-DVN_EMBED_OUT=${out}"
              "-DVN_EMBED_NAME=${name}" "-DVN_EMBED_STEM=${stem}" -P "${VN_EMBED_SCRIPT}"
      DEPENDS "${form}" "${VN_EMBED_SCRIPT}"
      COMMENT "Embedding ${name}"
      VERBATIM)
    target_sources(${target} PRIVATE "${out}")
  endforeach()
endfunction()
