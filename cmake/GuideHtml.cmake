# Renders the guide as one HTML page for Windows, where a clean system has no program that opens Markdown.
# Run as a script: cmake -DCMARK=cmark-gfm -DINPUT=docs/guide.md -DOUTPUT=guide.html -P GuideHtml.cmake
#
# cmark-gfm reads the guide as GitHub does, where most readers see it. It gives headings no anchors, and
# the guide's own links point at the anchors GitHub makes, so they are added here the way GitHub makes
# them; a link to an anchor that is not there stops the build rather than shipping a guide whose contents
# lead nowhere. The pictures stay relative (screenshots/ is installed beside the page).
cmake_minimum_required(VERSION 3.22)

foreach(var CMARK INPUT OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "GuideHtml.cmake needs -D${var}=")
  endif()
endforeach()

execute_process(COMMAND ${CMARK} --validate-utf8 -e table -e autolink -e strikethrough -e tagfilter -t html
                        ${INPUT}
                OUTPUT_VARIABLE body RESULT_VARIABLE rc ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${CMARK} failed on ${INPUT}: ${err}")
endif()

# GitHub's anchor: the heading's text in lower case, without what is neither a letter, a digit, a space,
# "-" nor "_", its spaces made "-"; a repeated one gets "-1", "-2", ...
set(page "")
set(rest "${body}")
set(ids "")
while(rest MATCHES "<h([1-6])>([^\n]*)</h[1-6]>")
  set(whole "${CMAKE_MATCH_0}")
  set(level "${CMAKE_MATCH_1}")
  set(inner "${CMAKE_MATCH_2}")
  string(FIND "${rest}" "${whole}" at)
  string(SUBSTRING "${rest}" 0 ${at} before)
  string(LENGTH "${whole}" length)
  math(EXPR after "${at} + ${length}")
  string(SUBSTRING "${rest}" ${after} -1 rest)

  string(REGEX REPLACE "<[^>]*>" "" text "${inner}")
  # cmark escapes only these; each stands for one punctuation character, which the anchor drops.
  string(REGEX REPLACE "&(amp|lt|gt|quot);" "" text "${text}")
  string(TOLOWER "${text}" text)
  # ASCII punctuation but "-" and "_"; letters beyond ASCII stay, as on GitHub.
  string(REGEX REPLACE "[!-,./:-@[-^`{-~]" "" text "${text}")
  string(REPLACE " " "-" slug "${text}")
  set(id "${slug}")
  set(n 0)
  while("${id}" IN_LIST ids)
    math(EXPR n "${n} + 1")
    set(id "${slug}-${n}")
  endwhile()
  list(APPEND ids "${id}")
  string(APPEND page "${before}<h${level} id=\"${id}\">${inner}</h${level}>")
endwhile()
string(APPEND page "${rest}")

# Other Markdown files of the source tree (the README) are not installed: their links become plain text.
string(REGEX REPLACE "<a href=\"[^\"#:]*\\.md(#[^\"]*)?\">([^<]*)</a>" "\\2" page "${page}")

string(REGEX MATCHALL "href=\"#[^\"]*\"" links "${page}")
set(broken "")
foreach(link ${links})
  string(REGEX REPLACE "^href=\"#(.*)\"$" "\\1" target "${link}")
  if(NOT "${target}" IN_LIST ids)
    list(APPEND broken "#${target}")
  endif()
endforeach()
if(broken)
  list(REMOVE_DUPLICATES broken)
  message(FATAL_ERROR "${INPUT} links to headings it does not have: ${broken}")
endif()

file(WRITE ${OUTPUT} [=[<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>Tidewren user's guide</title>
<style>
body { font-family: "Segoe UI", system-ui, sans-serif; line-height: 1.5; max-width: 60em; margin: 0 auto;
       padding: 1em 2em; color: #1f2328; }
h1, h2 { border-bottom: 1px solid #d1d9e0; padding-bottom: .3em; }
code, pre { font-family: Consolas, "DejaVu Sans Mono", monospace; font-size: 90%; background: #f3f4f6; }
code { padding: .1em .3em; border-radius: 4px; }
pre { padding: .8em 1em; overflow-x: auto; border-radius: 6px; }
pre code { padding: 0; background: none; font-size: 100%; }
table { border-collapse: collapse; margin: 1em 0; }
th, td { border: 1px solid #d1d9e0; padding: .3em .7em; vertical-align: top; text-align: left; }
th { background: #f6f8fa; }
img { max-width: 100%; }
</style>
</head>
<body>
]=] "${page}" "</body>\n</html>\n")
