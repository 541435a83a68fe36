#pragma once

// The buyer window's colour roles and the palette entry each one is. Buyer views use these entries and
// add no colour of their own.
//
// | role                                  | OVPalette entry     |
// |---------------------------------------|---------------------|
// | ink                                   | ink                 |
// | muted text, caption ink               | buyerMuted          |
// | faint text, muted ink                 | inkMuted (not the kit's inkFaint) |
// | chip text, body ink                   | buyerSecondary      |
// | secondary ink                         | inkSecondary        |
// | warning text, accent                  | accent              |
// | good text                             | buyerGood           |
// | minus sign                            | buyerWarning        |
// | positive                              | live                |
// | warm accent, friend avatar            | contextGroup        |
// | owner avatar                          | contextPersonal     |
// | hairline                              | buyerRule           |
// | rule                                  | rule                |
// | chip fill, stripe band                | tile                |
// | note fill, pressed fill of a pill     | chip (not the kit's pressedFill, an ink overlay) |
// | card fill, card background            | panel               |
// | badge fill, paper                     | paper               |
// | chat paper                            | chatPaper           |
// | field fill                            | field               |
// | solid fill, pill fill                 | inkFill             |
// | solid text, pill text                 | onInkFill           |
// | plus and minus chips of product page  | buyerGoodTint, buyerWarningTint |

#include "uikit/OVPalette.h"
