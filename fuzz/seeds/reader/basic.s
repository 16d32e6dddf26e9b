@@top
\mes,"hello \ world"\wait
// comment
\if{ a == 1 // kept }
@@@!sub.s
@@!quiet
text line

\end
