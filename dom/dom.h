#pragma once
// Every public header of the document object model.

#include "dom/attr.h"
#include "dom/character_data.h"
#include "dom/document.h"
#include "dom/document_type.h"
#include "dom/element.h"
#include "dom/entity.h"
#include "dom/exceptions.h"
#include "dom/named_node_map.h"
#include "dom/node.h"
#include "dom/node_list.h"
#include "dom/processing_instruction.h"
