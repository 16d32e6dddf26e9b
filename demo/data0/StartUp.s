// すずり デモ ― 最初に読まれるスクリプト
@@top
\var,int,count
\mes,"ようこそ、すずりの世界へ。"
\clk
\end

// タイトルに戻ったとき（リセット）はここから
@@reset
\end
