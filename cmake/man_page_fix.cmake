# Run as `cmake -DPAGE=file -P man_page_fix.cmake` on a page pandoc made: what mandoc's checker
# finds there is taken out. A paragraph macro right after a heading does nothing, and the font
# name C is none of man(7)'s (CR is its constant-width font).
file(READ ${PAGE} text)
string(REGEX REPLACE "(\n\\.S[HS] [^\n]*\n)\\.PP\n" "\\1" text "${text}")
string(REPLACE "\\f[C]" "\\f[CR]" text "${text}")
file(WRITE ${PAGE} "${text}")
