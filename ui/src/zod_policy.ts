// The page's policy forbids eval. zod compiles fast object parsers with `new Function` unless told not to,
// and decides so when a schema is made, so this module must run before any module that defines schemas:
// it is the first import of the page's entry.
import { z } from "zod";

z.config({ jitless: true });
