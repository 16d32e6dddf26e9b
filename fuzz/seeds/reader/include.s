@@@self.s
@@a
\a /* block
still */ \b
"//quoted"\c,{"x"}
