#pragma once
// The mark of a German text that is shown to the user later, through userText(): a
// constant kept in a table or a header. The mark changes nothing in the program; the
// catalogue check (tests/texts/check_texts.py) finds the text by it and requires an
// English entry. Include this header alone where the rest of texts/ is not linked.

#define LUMIVEX_TEXT(german) german
