float t,x,y,e,ee;RWTexture2D<float4> w;
[numthreads(16,16,1)]void P1(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(v.x/x,v.y/y,0.5+0.5*sin(t),1);}[numthreads(16,16,1)]void P2(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(v.y/y,v.x/x,e,1);}[numthreads(16,16,1)]void P3(uint3 v:sv_dispatchthreadid){w[v.xy]=float4(ee,v.x/x,v.y/y,1);}
